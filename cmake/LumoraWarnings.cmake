# Warning flags shared by every target of this project.
add_library(lumora_warnings INTERFACE)
target_compile_options(lumora_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(LUMORA_WARNINGS_AS_ERRORS)
  target_compile_options(lumora_warnings INTERFACE -Werror)
endif()
