# Deployment values. Defaults are the documented values; the one-time and parameter
# key pieces, the service namespace and address and the cloud network have none
# documented and carry placeholders that a deployment overrides.
set(ZRKQ_SETTINGS_KEY "Hd5]Lw8{Ze3@Nu6;Jb1(Qr7=" CACHE STRING "Setting.ini value key")
set(ZRKQ_LOG_KEY "Yc4$Gm9<Tv2&Kp6?Ws3_Bx8~" CACHE STRING "Application and shared error log key")
set(ZRKQ_PHONEBOOK_KEY "Rk7pLz2Qe9Wm" CACHE STRING "Encrypted phonebook key")
set(ZRKQ_CLIENT_SETTINGS_KEY "HX5QB" CACHE STRING "Settings_Client.xml key")
set(ZRKQ_ONETIME_KEY1 "OTPpieceOne01" CACHE STRING "One-time password key, first piece (13 characters)")
set(ZRKQ_ONETIME_KEY2 "OTPpieceTwo02" CACHE STRING "One-time password key, second piece (13 characters)")
set(ZRKQ_PARAM_KEY1 "PRMpieceOne01" CACHE STRING "Parameter channel key, first piece (13 characters)")
set(ZRKQ_PARAM_KEY2 "PRMpieceTwo02" CACHE STRING "Parameter channel key, second piece (13 characters)")
set(ZRKQ_SERVICE_NAMESPACE "http://zrkq.invalid/ZoraQvConnectWebService/" CACHE STRING "Service namespace (absolute URI ending in /)")
set(ZRKQ_DEFAULT_SERVICE_ADDRESS "http://127.0.0.1:8080/ZoraQvConnectWebService.asmx" CACHE STRING "Default service address")
set(ZRKQ_CLOUD_NETWORK_ADDRESS "192.0.2.0" CACHE STRING "Cloud network address (IPv4, /29)")
set(ZRKQ_HOST_CODEPAGE "CP932" CACHE STRING "iconv code page standing for the ANSI code page on the host")

foreach(piece ZRKQ_ONETIME_KEY1 ZRKQ_ONETIME_KEY2 ZRKQ_PARAM_KEY1 ZRKQ_PARAM_KEY2)
  string(LENGTH "${${piece}}" len)
  if(NOT len EQUAL 13)
    message(FATAL_ERROR "${piece} must be 13 characters long (is ${len})")
  endif()
endforeach()

# The route repair writes the address into its commands and the route check reads it as
# an IPv4 address: four decimal numbers 0..255.
set(_octet "(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")
if(NOT ZRKQ_CLOUD_NETWORK_ADDRESS MATCHES "^${_octet}\\.${_octet}\\.${_octet}\\.${_octet}$")
  message(FATAL_ERROR "ZRKQ_CLOUD_NETWORK_ADDRESS must be an IPv4 address in dotted decimal form (is '${ZRKQ_CLOUD_NETWORK_ADDRESS}')")
endif()

# Escape for a C++ string literal.
foreach(var SETTINGS_KEY LOG_KEY PHONEBOOK_KEY CLIENT_SETTINGS_KEY ONETIME_KEY1 ONETIME_KEY2
            PARAM_KEY1 PARAM_KEY2 SERVICE_NAMESPACE DEFAULT_SERVICE_ADDRESS CLOUD_NETWORK_ADDRESS
            HOST_CODEPAGE)
  set(v "${ZRKQ_${var}}")
  string(REPLACE "\\" "\\\\" v "${v}")
  string(REPLACE "\"" "\\\"" v "${v}")
  string(REPLACE "?" "\\?" v "${v}")
  set(ZRKQ_${var}_C "${v}")
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/config.h.in ${CMAKE_BINARY_DIR}/generated/zrkq_config.h @ONLY)
