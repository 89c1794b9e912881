// O caminho das chamadas do salão ao servidor (as contas das mesas e comandas vivem lá, escritas ao mesmo tempo
// pelos celulares dos garçons, pela cozinha e pelos caixas) e as duas escritas que também saem do fim da venda e do
// enviador: baixar a conta e ligar nela o pedido.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Prazo de cada chamada do salão (ms).
inline constexpr int kPrazoSalaoMs = 9000;
extern const char *const kSemInternetSalao;
extern const char *const kRespostaInesperadaSalao;
// A conta que o fechamento não achou aberta: outro caixa cobrou, ou um fechamento anterior chegou sem resposta.
extern const char *const kContaJaFechada;

// O texto como string JSON (aspas e escapes), em UTF-8.
std::string TextoJson(std::string_view texto);
// Preço "0.00" e quantidade "0.###", sempre com ponto.
std::string PrecoPonto(double valor);
std::string QuantidadePonto(double valor);
// Até 160 caracteres inteiros do texto: o corte nunca parte um caractere de vários bytes.
std::string CortarErroSalao(std::string_view texto);

// Uma chamada REST com o prazo do salão. Ok = veio resposta HTTP (Status diz qual); sem resposta, Erro é o do
// cliente ou a frase de sem internet.
struct TRespostaSalao {
  bool Ok = false;
  std::string Corpo;
  int Status = 0;
  std::string Erro;
};
TRespostaSalao ChamarSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                           const std::string &prefer);
// GET: só o status 200 com JSON válido é sucesso.
bool LerRespostaSalao(const std::string &caminho, nlohmann::json &dados, std::string &erro);
// Escrita: 200-299 é sucesso; senão o erro sai do corpo (a conta duplicada tem a frase própria).
bool EscreverSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                   const std::string &prefer, std::string &resposta, std::string &erro);
// O resultado de uma escrita, com o status para quem precisa distinguir "não chegou" de "recusou".
bool EscreverSalao(const std::string &metodo, const std::string &caminho, const std::string &corpo,
                   const std::string &prefer, std::string &resposta, std::string &erro, int &status);

// Baixa a conta ainda aberta (com o pedido, quando já há um). Uma resposta vazia é kContaJaFechada. semResposta diz
// que o pedido pode nem ter chegado: quem cobrou deixa o enviador repetir com o id do pedido.
bool FecharConta(const std::string &contaId, const std::string &pedidoId, std::string &erro,
                 bool *semResposta = nullptr);
// Liga o pedido à conta já baixada. soSemPedido: só quando a conta ainda não tem pedido (a baixa que o enviador
// repete e acha a conta fechada não troca o pedido de outro caixa).
bool VincularPedido(const std::string &contaId, const std::string &pedidoId, std::string &erro,
                    bool soSemPedido = false, bool *semResposta = nullptr);
