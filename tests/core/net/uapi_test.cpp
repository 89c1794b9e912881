#include "core/net/uapi.h"

#include <gtest/gtest.h>

namespace {

TEST(ErroDeDns, SoFalhaDeNome) {
  struct Caso {
    const char *erro;
    bool dns;
  } casos[] = {
      {"ESocketError: Host name resolution for \"rest.tarvio.invalid\" failed.", true},
      {"Could not RESOLVE host", true},
      {"Socket Error # 11001", true},
      {"ESocketError: Connect to [127.0.0.1]:443 failed.", false},
      {"ESocketError: Connection to [127.0.0.1]:443 timed out.", false},
      {"EHTTPClient: Unexpected response status code: 502", false},
      {"", false},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.erro);
    EXPECT_EQ(ErroDeDns(c.erro), c.dns);
  }
}

} // namespace
