/*
 * Gives the public error a fixed message for each of its cases, and gives the internal
 * file-reading error a generic description that carries its case number.
 */
#include "core/Errors.h"

#include "lumora/LumoraError.h"

namespace lumora {

std::string_view LumoraError::errorDescription() const noexcept {
  switch (case_) {
    case Case::remoteValueAlreadyUsedForABTest:
      return "Remote value already used for AB Test. Please use 'Lumora.abTestValue(forKey:)' method";
    case Case::remoteValueFetchError:
      return "Problems fetching the remote value";
  }
  return {};
}

const char* LumoraError::what() const noexcept { return errorDescription().data(); }

// The number is the enumerator's position: fileNotFound gives "error 0" and fileEmpty gives "error
// 1".
std::string localizedDescription(FileReaderError error) {
  return "The operation could not be completed. (LumoraSDK.FileReaderError error " +
         std::to_string(static_cast<int>(error)) + ".)";
}

}  // namespace lumora
