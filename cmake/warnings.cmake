# Warnings and sanitizers for the project's own targets.
add_library(velkor_options INTERFACE)
target_compile_options(velkor_options INTERFACE -Wall -Wextra -Wshadow -Wpedantic -Wnon-virtual-dtor
  -Wno-missing-field-initializers)
if(VELKOR_WERROR)
  target_compile_options(velkor_options INTERFACE -Werror)
endif()
if(VELKOR_SANITIZE)
  target_compile_options(velkor_options INTERFACE -fsanitize=${VELKOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velkor_options INTERFACE -fsanitize=${VELKOR_SANITIZE})
endif()
