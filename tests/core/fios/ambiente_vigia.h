// Ambiente dos testes do registro: pasta de dados temporária, fuso UTC e relógio de teste parado, para que os
// carimbos sejam previsíveis e a pasta de dados de verdade nunca seja tocada. Tudo volta ao sair.
#pragma once
#include "core/upasta.h"
#include "platform/clock.h"
#include "platform/files.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

class TAmbienteVigia {
public:
  // O ambiente muda aqui, antes de qualquer thread do teste nascer.
  TAmbienteVigia(uint64_t ticks, plat::TDateTime agora) : xdg_(Guardar("XDG_DATA_HOME")), tz_(Guardar("TZ")) {
    std::string modelo = (std::filesystem::temp_directory_path() / "vigia-XXXXXX").string();
    if (!mkdtemp(modelo.data()))
      throw std::runtime_error("mkdtemp falhou");
    tmp_ = modelo;
    setenv("XDG_DATA_HOME", tmp_.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    plat::test_clock::Freeze(ticks, agora);
    Pasta = PastaDados();
  }
  ~TAmbienteVigia() {
    plat::test_clock::Release();
    Restaurar("XDG_DATA_HOME", xdg_);
    Restaurar("TZ", tz_);
    tzset();
    std::error_code e;
    std::filesystem::remove_all(tmp_, e);
  }
  TAmbienteVigia(const TAmbienteVigia &) = delete;
  TAmbienteVigia &operator=(const TAmbienteVigia &) = delete;

  std::string Ler(const std::string &arquivo) const {
    std::string s;
    plat::ReadFile(Pasta + arquivo, s);
    return s;
  }
  std::vector<std::string> LinhasDe(const std::string &arquivo) const { return Linhas(Ler(arquivo)); }

  static std::vector<std::string> Linhas(const std::string &texto) {
    std::vector<std::string> r;
    std::istringstream in(texto);
    for (std::string l; std::getline(in, l);)
      r.push_back(l);
    return r;
  }

  std::string Pasta; // a pasta de dados, com a barra final

private:
  struct TVar {
    bool tinha;
    std::string valor;
  };
  static TVar Guardar(const char *nome) {
    const char *s = std::getenv(nome);
    return {s != nullptr, s ? s : ""};
  }
  static void Restaurar(const char *nome, const TVar &v) {
    if (v.tinha)
      setenv(nome, v.valor.c_str(), 1);
    else
      unsetenv(nome);
  }
  TVar xdg_, tz_;
  std::string tmp_;
};
