/*
 * Writes a prefixed message to standard error and aborts, flushing standard output first so its
 * buffered text comes out before the message.
 */
#include "core/Fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace lumora {

void fatalError(std::string_view message) {
  std::fflush(stdout);
  std::string text = "Fatal error: ";
  text.append(message).push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace lumora
