# Gera em PASTA a CA de teste (ca.pem) e o certificado do servidor (servidor.pem, servidor.key) assinado por ela.
find_program(OPENSSL openssl REQUIRED)
file(MAKE_DIRECTORY ${PASTA})
set(ext ${PASTA}/servidor.ext)
file(WRITE ${ext} "subjectAltName=DNS:localhost,DNS:tarvio.invalid,DNS:*.tarvio.invalid,IP:127.0.0.1,IP:::1\n"
                  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
function(rodar)
  execute_process(COMMAND ${OPENSSL} ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN}: ${err}")
  endif()
endfunction()
rodar(req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tarvio CA de teste"
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
      -keyout ${PASTA}/ca.key -out ${PASTA}/ca.pem)
rodar(req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout ${PASTA}/servidor.key -out ${PASTA}/servidor.csr)
rodar(x509 -req -in ${PASTA}/servidor.csr -CA ${PASTA}/ca.pem -CAkey ${PASTA}/ca.key -CAcreateserial -days 3650
      -sha256 -extfile ${ext} -out ${PASTA}/servidor.pem)
