# MURA_SANITIZE selects a sanitizer build:
#   ON (or address)  AddressSanitizer and UndefinedBehaviorSanitizer
#   thread           ThreadSanitizer
# ThreadSanitizer cannot be combined with AddressSanitizer, hence one choice.
set(MURA_SANITIZE OFF CACHE STRING "Sanitizer build: OFF, ON (address + undefined) or thread")
set_property(CACHE MURA_SANITIZE PROPERTY STRINGS OFF ON address thread)

string(TOLOWER "${MURA_SANITIZE}" _mura_sanitize)
set(MURA_SANITIZE_KIND "")
if(_mura_sanitize STREQUAL "thread")
  set(MURA_SANITIZE_KIND thread)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(MURA_SANITIZE)
  set(MURA_SANITIZE_KIND address)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
