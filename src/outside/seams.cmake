# Every facility the module reaches outside itself has its interface header in this folder
# and its implementation chosen here, once. An unknown choice fails the configure instead of
# building a library that links the wrong thing.
#
#   seam               header                     choices
#   settings store     settings_interface.h       sqlite
#   crypto SDK         sslsdk.h                   openssl
#   certificates       certificate_functions.h    openssl
#   staging switch     machine_registry.h         reg_file
#   trace transport    trace_transport.h          provider_registry
#   clock              utc_clock.h                system
#
# Included by the top-level CMakeLists, so every folder sees the choices. Tests pick doubles
# for the settings store and the clock by linking them in place of the choices below
# (tests/CMakeLists.txt); production code carries no switch.
function(zrn_choose_seam variable default)
  set(${variable} "${default}" CACHE STRING "implementation of a seam of the module")
  set(choices ${ARGN})
  set_property(CACHE ${variable} PROPERTY STRINGS ${choices})
  list(FIND choices "${${variable}}" index)
  if(index EQUAL -1)
    message(FATAL_ERROR "${variable} must be one of: ${choices} (not '${${variable}}')")
  endif()
endfunction()

zrn_choose_seam(ZRN_SETTINGS_STORE sqlite sqlite)
zrn_choose_seam(ZRN_CRYPTO_SDK openssl openssl)
zrn_choose_seam(ZRN_CERTIFICATES openssl openssl)
zrn_choose_seam(ZRN_STAGING_SWITCH reg_file reg_file)
zrn_choose_seam(ZRN_TRACE_TRANSPORT provider_registry provider_registry)
zrn_choose_seam(ZRN_CLOCK system system)

# The targets behind each choice, for the shipped library, the tools and the tests.
set(zrn_seam_settings_store hlv_settings)
set(zrn_seam_crypto_sdk hlv_sslsdk)
set(zrn_seam_certificates hlv_certificates)
set(zrn_seam_staging_switch hlv_registry)
set(zrn_seam_trace_transport hlv_tracing)
set(zrn_seam_clock hlv_system_clock)
