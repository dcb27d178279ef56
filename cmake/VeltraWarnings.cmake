# veltra_warnings: the compiler warnings every VELTRA target builds with (and, in CI, the sanitizers).
add_library(veltra_warnings INTERFACE)
target_compile_options(veltra_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  -Wmisleading-indentation -Wduplicated-cond -Wlogical-op)
if(VELTRA_WERROR)
  target_compile_options(veltra_warnings INTERFACE -Werror)
endif()
if(VELTRA_SANITIZE)
  target_compile_options(veltra_warnings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  target_link_options(veltra_warnings INTERFACE -fsanitize=address,undefined)
endif()
if(VELTRA_SANITIZE_THREAD)
  target_compile_options(veltra_warnings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(veltra_warnings INTERFACE -fsanitize=thread)
endif()
