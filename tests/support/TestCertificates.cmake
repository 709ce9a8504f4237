# test_certificates: the certificates that tests make at run time (TestCertificates.h), OpenSSL
# and Qt Core only. Included by tests/support and, in builds without tests/support (the
# preset "fuzz"), by fuzz/.
if(TARGET test_certificates)
  return()
endif()
add_library(test_certificates STATIC ${CMAKE_CURRENT_LIST_DIR}/TestCertificates.cpp
            ${CMAKE_CURRENT_LIST_DIR}/TestCertificates.h)
target_link_libraries(test_certificates PUBLIC Qt6::Core OpenSSL::SSL OpenSSL::Crypto)
