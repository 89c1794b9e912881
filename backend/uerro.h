// O erro como o PostgREST o devolve: status HTTP e o corpo {"code","details","hint","message"}.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

struct TErroPg {
  int status = 0;
  std::string code;
  std::string message;
  nlohmann::json details = nullptr;
  nlohmann::json hint = nullptr;

  nlohmann::json Corpo() const { return {{"code", code}, {"details", details}, {"hint", hint}, {"message", message}}; }
};

inline TErroPg ErroPg(int status, std::string code, std::string message, nlohmann::json details = nullptr,
                      nlohmann::json hint = nullptr) {
  return {status, std::move(code), std::move(message), std::move(details), std::move(hint)};
}

} // namespace backend
