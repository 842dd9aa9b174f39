# Shared warning flags for every target of ours.
add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
