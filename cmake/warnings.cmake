# Warnings and sanitizers for the project's own targets.
add_library(velkor_options INTERFACE)
target_compile_options(velkor_options INTERFACE -Wall -Wextra -Wshadow -Wpedantic -Wnon-virtual-dtor
  -Wno-missing-field-initializers)
if(VELKOR_WERROR)
  target_compile_options(velkor_options INTERFACE -Werror)
endif()
if(VELKOR_SANITIZE)
  target_compile_options(velkor_options INTERFACE -fsanitize=${VELKOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if(VELKOR_SANITIZE MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis through ASan's instrumentation reports uninitialised reads inside
    # libstdc++ (std::regex's std::function) that are not there; the ci build keeps the warning.
    target_compile_options(velkor_options INTERFACE -Wno-maybe-uninitialized)
  endif()
  target_link_options(velkor_options INTERFACE -fsanitize=${VELKOR_SANITIZE})
endif()
