# The release verification key is a build setting. Without VORLIX_RELEASE_KEY a
# development key pair is made in the build folder: its public half is built in,
# its private half stays there for signing local test releases.
set(VORLIX_RELEASE_KEY "" CACHE FILEPATH "SubjectPublicKeyInfo PEM file of the release verification key")

if(VORLIX_RELEASE_KEY)
  set(_key_file "${VORLIX_RELEASE_KEY}")
else()
  set(_dev_dir "${CMAKE_BINARY_DIR}/dev-release-key")
  set(_key_file "${_dev_dir}/release-public.pem")
  if(NOT EXISTS "${_key_file}")
    find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
    file(MAKE_DIRECTORY "${_dev_dir}")
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} genpkey -algorithm ed25519 -out "${_dev_dir}/release-private.pem"
      RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not generate the development release key")
    endif()
    execute_process(
      COMMAND ${OPENSSL_EXECUTABLE} pkey -in "${_dev_dir}/release-private.pem" -pubout -out "${_key_file}"
      RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "could not derive the development release public key")
    endif()
  endif()
  message(WARNING "VORLIX_RELEASE_KEY is not set: this build trusts a development key made in "
                  "${_dev_dir}. Releases signed for players will not verify with it.")
  set(VORLIX_DEV_RELEASE_PRIVATE_KEY "${_dev_dir}/release-private.pem")
endif()

if(NOT EXISTS "${_key_file}")
  message(FATAL_ERROR "VORLIX_RELEASE_KEY names a file that does not exist: ${_key_file}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_key_file}")
file(READ "${_key_file}" VORLIX_RELEASE_KEY_PEM)
set(VORLIX_RELEASE_KEY_FILE "${_key_file}")
