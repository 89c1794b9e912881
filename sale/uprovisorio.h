// Substitutos das unidades que a tela de venda chama e que ainda não existem no caixa (turno, clientes,
// liberação do F7, cartão de aniversário). Cada um responde "nada aqui"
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
constexpr bool AniversarioDisponivel() {
  return false;
} // pergunta do aniversário da operadora

class TPainelPagto;
class TPainelFechamento;
class TPainelVDia;

// ---- cupom de desconto ----
// false com a frase para o diálogo.
bool ValidarCupom(const std::string &codigo, std::string &mensagem);

// ---- clientes ----
std::string SoDigitos(std::string_view texto);
// Posição do cliente com esse telefone, ou -1.
int AcharClientePorFone(const std::string &digitos);

// ---- cartão de aniversário ----
struct TRetangulosAniversario {
  TRect Caixa{}, Fechar{}, Salvar{}, Depois{};
};
TRetangulosAniversario DesenharPerguntaAniversario(TCanvas &c, int w, int h, double fracaoRestante, int segundos,
                                                   uint64_t msDesdeInicio, const std::string &mensagem,
                                                   const std::string &digitos, const std::string &operador);

// ---- papel ----
// Comprovante de item cancelado; vazio enquanto o papel de cancelamento não existe.
std::string MontarItemCancelado(const std::string &loja, const std::string &operador, const std::string &nome,
                                const std::string &unidade, double preco, double quantidade,
                                const std::string &liberadoPor, const std::string &caixa);

// ---- o que o relógio do caixa consulta ----
// Sincronia dos clientes em fio: só a vez dela; nada chega ainda.
void IniciarFioClientes();
bool AplicarClientesDoFio();
// Liberação pelo celular: 0 nada … 4 liberado, 5 recusado; o acompanhamento das vendas do dia.
bool LiberacaoAtiva();
int EstadoLiberacao();
std::string NomeDecisor();
// O código de 4 números do pedido ao celular em curso; vazio sem pedido.
std::string CodigoLiberacao();
// Manda o pedido ao celular do responsável; false quando não saiu (sem a unidade, nunca sai).
bool PedirLiberacaoCelular(const std::string &tipo, const std::string &codigo, const std::string &texto, double valor);
void EncerrarLiberacao();
bool AguardaLiberacao(const TPainelVDia &painel);
void AcompanharLiberacao(TPainelVDia &painel);
// Festas e aniversário da operadora.
std::string LerAniversario(const std::string &operadoraId);
bool EhAniversario(const std::string &nascimento, double data);
bool FestaJaMostrada(const std::string &chave);
int DataFestiva(double data);
bool MarcarFesta(const std::string &chave);
// O novo login depois da sessão perdida; true quando a sessão foi renovada.
bool PedirSenhaNova(const std::string &operador);

// Os testes veem as chamadas aos substitutos acima (nome e argumento, em ordem) e escolhem as respostas.
struct TRespostasProvisorias {
  bool ClientesMudaram = false;
  bool SenhaNovaOk = false;
  std::function<void()> DuranteSenhaNova;
};
TRespostasProvisorias &RespostasProvisorias();
std::vector<std::string> &ChamadasProvisorias();
void LimparProvisorios();

// ---- fim da venda: fiado ----
// Fiado: true quando o limite do cliente cobre o valor; senão o texto para o painel.
bool VerificarCredito(double valor, std::string &texto);
// Os testes trocam as respostas (nullptr volta ao substituto).
void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f);
