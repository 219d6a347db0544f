# Makes the build folder's configuration key once: an existing key is kept,
# so clean builds and rebuilds go on encoding with the same key.
#   cmake -DEXMLENC=<tool> -DKEY=<key file> -DSTAMP=<stamp file> -P make_key.cmake
if(NOT EXISTS "${KEY}")
  get_filename_component(dir "${KEY}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND "${EXMLENC}" keygen "${KEY}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "exmlenc keygen failed for ${KEY}")
  endif()
endif()
file(TOUCH "${STAMP}")
