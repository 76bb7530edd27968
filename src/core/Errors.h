// The library's internal error: reading a rule or keys file.
#pragma once

#include <string>

namespace lumora {

enum class FileReaderError { fileNotFound, fileEmpty };

/// The generic description of the error, naming its type and case number.
std::string localizedDescription(FileReaderError error);

}  // namespace lumora
