// O serviço de autenticação: usuários com senha, token de acesso (JWT HS256 com validade) e token de
// renovação rotativo (um uso só; com detecção de reuso, o reuso derruba a família toda).
#pragma once
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace backend {

// A chave publicável desta versão: vai como "apikey" e como "Bearer" de quem ainda não entrou.
extern const char *const kChavePublica;

// Quem chama, tirado do token.
struct TContexto {
  bool anonimo = true;
  std::string usuarioId, email;
};

struct TRespostaAuth {
  int status = 200;
  nlohmann::json corpo;
};

class TAuth {
public:
  TAuth();
  void Limpar(); // usuários e tokens

  // {"id"?, "email", "senha"}; e-mail repetido substitui a senha (e o id só quando vem dado).
  bool AdicionarUsuario(const nlohmann::json &u, std::string &erro);
  nlohmann::json Usuarios() const; // sem as senhas

  TRespostaAuth EntrarComSenha(const nlohmann::json &corpo);
  // A senha é a desse usuário (a liberação do responsável no caixa).
  bool SenhaConfere(const std::string &usuarioId, const std::string &senha) const;
  TRespostaAuth Renovar(const nlohmann::json &corpo);

  enum class TVerificacao { Ok, Anonimo, Expirado, Invalido };
  // Token do "Authorization: Bearer"; a chave publicável é o anônimo.
  TVerificacao Verificar(const std::string &token, TContexto &ctx) const;

  void VidaToken(int segundos) { vidaSeg_ = segundos; }
  void RecusarRenovacao(bool sim) { recusarRenovacao_ = sim; }
  void DetectarReuso(bool sim) { detectarReuso_ = sim; }
  void SemRefreshNaResposta(bool sim) { semRefresh_ = sim; }
  // Todo token de acesso e de renovação emitido até aqui deixa de valer (senha trocada no painel).
  void RevogarTudo();

private:
  struct TUsuario {
    std::string id, email, sal, marca;
  };
  struct TRefresh {
    std::string usuarioId;
    int familia = 0;
    bool usado = false;
    bool revogado = false;
  };
  TRespostaAuth Sessao(const TUsuario &u, int familia);
  const TUsuario *PorId(const std::string &id) const;

  std::string segredo_;
  std::vector<TUsuario> usuarios_;
  std::map<std::string, TRefresh> refresh_;
  int proximaFamilia_ = 1;
  int vidaSeg_ = 3600;
  bool recusarRenovacao_ = false;
  bool detectarReuso_ = false;
  bool semRefresh_ = false;
};

} // namespace backend
