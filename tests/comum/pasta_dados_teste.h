// Pastas do usuário só do teste: XDG_DATA_HOME e XDG_CONFIG_HOME temporários, apagados e restaurados no fim,
// para nenhum teste tocar a pasta de dados de verdade.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class TPastaDadosTeste {
public:
  TPastaDadosTeste() {
    std::string molde = (std::filesystem::temp_directory_path() / "tarvio-teste-XXXXXX").string();
    if (mkdtemp(molde.data()))
      raiz_ = molde;
    Trocar("XDG_DATA_HOME", raiz_ + "/dados", dadosAntes_);
    Trocar("XDG_CONFIG_HOME", raiz_ + "/config", configAntes_);
  }
  ~TPastaDadosTeste() {
    Voltar("XDG_DATA_HOME", dadosAntes_);
    Voltar("XDG_CONFIG_HOME", configAntes_);
    std::error_code ec;
    if (!raiz_.empty())
      std::filesystem::remove_all(raiz_, ec);
  }
  TPastaDadosTeste(const TPastaDadosTeste &) = delete;
  TPastaDadosTeste &operator=(const TPastaDadosTeste &) = delete;
  const std::string &Raiz() const { return raiz_; }
  // O XDG_DATA_HOME do teste (a pasta de dados do caixa fica dentro, com o nome do executável).
  std::string Dados() const { return raiz_ + "/dados"; }

private:
  static void Trocar(const char *nome, const std::string &valor, std::optional<std::string> &antes) {
    if (const char *v = std::getenv(nome))
      antes = v;
    setenv(nome, valor.c_str(), 1);
  }
  static void Voltar(const char *nome, const std::optional<std::string> &antes) {
    if (antes)
      setenv(nome, antes->c_str(), 1);
    else
      unsetenv(nome);
  }
  std::string raiz_;
  std::optional<std::string> dadosAntes_, configAntes_;
};
