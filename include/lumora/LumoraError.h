// The error the library raises to the host.
#pragma once

#include "lumora/RequiresCxx20.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

#include "lumora/Export.h"

namespace lumora {

/// An error of the remote-value operations. Compare with the named cases:
/// `error == LumoraError::remoteValueAlreadyUsedForABTest`.
class LUMORA_EXPORT LumoraError : public std::exception {
 public:
  enum class Case { remoteValueAlreadyUsedForABTest, remoteValueFetchError };

  static const LumoraError remoteValueAlreadyUsedForABTest;
  static const LumoraError remoteValueFetchError;

  explicit LumoraError(Case c) noexcept : case_(c) {}

  Case errorCase() const noexcept { return case_; }
  /// The error's text, e.g. "Problems fetching the remote value".
  std::string_view errorDescription() const noexcept;
  const char* what() const noexcept override;

  friend bool operator==(const LumoraError& a, const LumoraError& b) noexcept {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

inline const LumoraError LumoraError::remoteValueAlreadyUsedForABTest{
    LumoraError::Case::remoteValueAlreadyUsedForABTest};
inline const LumoraError LumoraError::remoteValueFetchError{
    LumoraError::Case::remoteValueFetchError};

}  // namespace lumora

template <>
struct std::hash<lumora::LumoraError> {
  std::size_t operator()(const lumora::LumoraError& e) const noexcept {
    return std::hash<int>{}(static_cast<int>(e.errorCase()));
  }
};
