// Substitutos das unidades que a tela de venda chama e que ainda não existem no caixa (turno, clientes,
// salão). Cada um responde "nada aqui"
// com o nome que a unidade de verdade vai ter; quando ela chegar, sai daqui e entra o cabeçalho dela.
#pragma once
#include "core/udesenho.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// O aviso de quem chega a uma unidade que este caixa ainda não tem.
inline constexpr const char *kAindaNaoDisponivel = "Ainda não disponível neste caixa.";

// Unidades sem painel próprio que ainda não existem: quem as chamaria avisa e não abre nada. Cada uma sai daqui
// com a sua unidade, e o compilador mostra quem ainda a consulta.
constexpr bool CupomDisponivel() {
  return false;
} // cupom de desconto conferido no servidor

class TPainelPagto;
class TPainelFechamento;

// ---- cupom de desconto ----
// false com a frase para o diálogo.
bool ValidarCupom(const std::string &codigo, std::string &mensagem);

// ---- clientes ----
std::string SoDigitos(std::string_view texto);
// Posição do cliente com esse telefone, ou -1.
int AcharClientePorFone(const std::string &digitos);

// ---- salão ----
bool LerSalaoAtivo();
void ContasExemplo();

// ---- o que o relógio do caixa consulta ----
// Sincronia dos clientes em fio: só a vez dela; nada chega ainda.
void IniciarFioClientes();
bool AplicarClientesDoFio();

// Os testes veem as chamadas aos substitutos acima (nome e argumento, em ordem) e escolhem as respostas.
struct TRespostasProvisorias {
  bool ClientesMudaram = false;
};
TRespostasProvisorias &RespostasProvisorias();
std::vector<std::string> &ChamadasProvisorias();
void LimparProvisorios();

// ---- fim da venda: fiado e salão ----
// Fiado: true quando o limite do cliente cobre o valor; senão o texto para o painel.
bool VerificarCredito(double valor, std::string &texto);
// Salão: baixa a conta (vendaId vazio: o enviador liga o pedido depois); false com o motivo.
bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro);
// Os testes trocam as respostas (nullptr volta ao substituto).
void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f);
void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f);
