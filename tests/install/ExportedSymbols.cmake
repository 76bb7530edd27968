# Checks the dynamic symbols that the shared LIBRARY defines against the names
# that the public headers under INCLUDE_DIR declare: every exported symbol is
# the library's own (in namespace lumora, or a C name of the headers), and
# every name of the library that it mentions (its class, function, template
# arguments, parameter types) is one a host can see in the headers. A name
# that the headers only forward-declare ("class Storage;") or that lives in a
# `detail` namespace is internal. NM is the nm program.

# The words of the public headers, without comments and forward declarations.
file(GLOB_RECURSE headers ${INCLUDE_DIR}/lumora/*.h)
set(text "")
foreach(header ${headers})
  file(READ ${header} content)
  string(APPEND text "${content}\n")
endforeach()
string(REGEX REPLACE "//[^\n]*" "" text "${text}")
string(REGEX REPLACE "(class|struct)[ \t\n]+[A-Za-z_][A-Za-z0-9_]*[ \t\n]*;" "" text "${text}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" words "${text}")
list(REMOVE_DUPLICATES words)
list(REMOVE_ITEM words detail)

# Sets `reason` in the caller to why `symbol` (demangled) should not be
# exported, or to "" when it may be.
function(check_symbol symbol)
  set(s "${symbol}")
  foreach(prefix "typeinfo for " "typeinfo name for " "vtable for " "VTT for "
                 "guard variable for " "non-virtual thunk to " "virtual thunk to ")
    string(FIND "${s}" "${prefix}" at)
    if(at EQUAL 0)
      string(LENGTH "${prefix}" length)
      string(SUBSTRING "${s}" ${length} -1 s)
    endif()
  endforeach()

  # Every name of the library mentioned, in any part of the symbol.
  string(REGEX MATCHALL "lumora(::[A-Za-z_][A-Za-z0-9_]*)+" names "${s}")
  foreach(name ${names})
    string(REPLACE "::" ";" parts "${name}")
    foreach(part ${parts})
      list(FIND words "${part}" found)
      if(found EQUAL -1)
        set(reason "\"${part}\" (in ${name}) is not a public name" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()

  # The symbol's own qualified name: without template arguments, parameter
  # lists, qualifiers after them and a return type before them.
  set(q "${s}")
  foreach(operator "operator<=>" "operator<<=" "operator>>=" "operator<<" "operator>>"
                   "operator<=" "operator>=" "operator->*" "operator->" "operator<"
                   "operator>" "operator()")
    string(REPLACE "${operator}" "operator_" q "${q}")
  endforeach()
  set(previous "")
  while(NOT q STREQUAL previous)
    set(previous "${q}")
    string(REGEX REPLACE "<[^<>]*>" "" q "${q}")
    string(REGEX REPLACE "\\([^()]*\\)" "" q "${q}")
  endwhile()
  string(REGEX REPLACE "( (const|volatile|&|&&|noexcept))+$" "" q "${q}")
  string(REGEX REPLACE "^.* " "" q "${q}")
  if(q MATCHES "^lumora::")
    set(reason "" PARENT_SCOPE)
  elseif(q MATCHES "::")
    set(reason "\"${q}\" is not in namespace lumora" PARENT_SCOPE)
  else()
    list(FIND words "${q}" found)
    if(found EQUAL -1)
      set(reason "\"${q}\" is not a name of the headers" PARENT_SCOPE)
    else()
      set(reason "" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Internal names the headers mention in passing (a type the headers only
# name, a private member of an exported class): never exported.
set(internal
  "lumora::fromRawValue<lumora::CountryTier>"
  "lumora::fromRawValue<lumora::StorageKeys>"
  "lumora::fromRawValue<lumora::HistoryWindow>"
  "lumora::fromRawValue<lumora::EventPropertyKey>"
  "lumora::Lumora::Lumora(lumora::Configuration const&, lumora::Storage const&)")

# The check itself refuses what is plainly not the library's public API.
foreach(symbol
    "std::vector<lumora::Event, std::allocator<lumora::Event> >::~vector()"
    "lumora::detail::FacadeAccess::make(lumora::Configuration const&)"
    "lumora::EventsList::implementation()"
    "sqlite3_open_v2")
  check_symbol("${symbol}")
  if(reason STREQUAL "")
    message(FATAL_ERROR "the check lets an internal symbol through: ${symbol}")
  endif()
endforeach()

execute_process(COMMAND ${NM} -D -C --defined-only ${LIBRARY}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed: ${err}")
endif()
string(REPLACE ";" "\\;" out "${out}")
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(failures "")
set(count 0)
foreach(line IN LISTS lines)
  # "<address> <type> <symbol>"
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  math(EXPR count "${count} + 1")
  check_symbol("${symbol}")
  foreach(name IN LISTS internal)
    string(FIND "${symbol}" "${name}" at)
    if(NOT at EQUAL -1)
      set(reason "an internal name")
    endif()
  endforeach()
  if(NOT reason STREQUAL "")
    string(APPEND failures "\n  ${symbol}\n    ${reason}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${LIBRARY} exports internal names:${failures}")
endif()
