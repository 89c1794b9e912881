// Substitutos das unidades que a tela de venda chama e que ainda não existem no caixa (balança, fiscal,
// turno, clientes, cobrança, salão, liberação do F7, cartão de aniversário). Cada um responde "nada aqui"
// com o nome que a unidade de verdade vai ter; quando ela chegar, sai daqui e entra o cabeçalho dela.
#pragma once
#include "core/udesenho.h"
#include "devices/ubalanca.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// O aviso de quem chega a uma unidade que este caixa ainda não tem.
inline constexpr const char *kAindaNaoDisponivel = "Ainda não disponível neste caixa.";

// Unidades sem painel próprio que ainda não existem: quem as chamaria avisa e não abre nada. Cada uma sai daqui
// com a sua unidade, e o compilador mostra quem ainda a consulta.
constexpr bool CobrancaDisponivel() {
  return false;
} // maquininha e PIX na tela
constexpr bool CupomDisponivel() {
  return false;
} // cupom de desconto conferido no servidor
constexpr bool LiberacaoDisponivel() {
  return false;
} // liberação do responsável (senha, código, celular)
constexpr bool AniversarioDisponivel() {
  return false;
} // pergunta do aniversário da operadora

struct TProduto;
class TPainelPagto;
class TPainelFechamento;
class TPainelVDia;

// ---- balança ----
// Peso estável em até tempoMs; false sem balança.
bool LerPeso(int tempoMs, double &peso);
// Sem o leitor: desligada.
TEstadoBalanca EstadoBalanca();
double PesoAtual(bool &estavel);
void ReiniciarPesoMinimo();

// ---- fiscal ----
// 1 pronto, 0 não pronto, -1 ainda não se sabe. Sem a unidade fiscal: não pronto (o F1 recusa e manda ao F2).
int LerFiscalPronto();

// ---- liberações da loja ----
bool F7Liberado(int esperaMs);

// ---- clientes ----
std::string SoDigitos(std::string_view texto);
// Posição do cliente com esse telefone, ou -1.
int AcharClientePorFone(const std::string &digitos);

// ---- salão ----
bool LerSalaoAtivo();
void ContasExemplo();

// ---- cobrança na maquininha e PIX ----
bool CobrancaAberta();
void DesenharCobranca(TCanvas &c, int w, int h);
void CliqueCobranca(int x, int y);
void PedirCancelamentoCobranca();
bool BotaoPorForaVisivel();
void PedirCobrancaPorFora();
void SimularCobranca(int modo);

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
// Sincronia do catálogo e dos clientes em fios: só a vez de cada uma; nada chega ainda.
void IniciarSincronia();
bool AplicarCatalogoDoFio(std::vector<TProduto> &linhas);
void IniciarFioClientes();
bool AplicarClientesDoFio();
// Balança: a busca pelas portas, o prato vazio, o peso abaixo de zero, o texto do estado. Sem o leitor, o estado
// é Desligada: nenhuma faixa de balança sem balança.
bool BalancaEncontrada(std::string &porta, int &baud, std::string &formato);
double PesoMinimo();
bool BalancaAbaixoDoZero();
std::string TextoEstadoBalanca();
// Cobrança: 4 aprovada, 5 cancelada, 7 cobrada por fora; a resposta ao painel de pagamento.
int EstadoCobranca();
void EncerrarCobranca();
void ResultadoCobranca(TPainelPagto &painel, bool porFora);
void CobrancaDesfeita(TPainelPagto &painel);
// Liberação pelo celular: 0 nada … 4 liberado, 5 recusado; o acompanhamento das vendas do dia.
bool LiberacaoAtiva();
int EstadoLiberacao();
std::string NomeDecisor();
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
// Nova cópia do próprio executável, sem parâmetros; false quando não iniciou.
bool IniciarNovaCopia();

// Os testes veem as chamadas aos substitutos acima (nome e argumento, em ordem) e escolhem as respostas.
struct TRespostasProvisorias {
  std::vector<TProduto> *ProdutosDoFio = nullptr; // entregues (e esvaziados) por AplicarCatalogoDoFio
  bool ClientesMudaram = false;
  bool SenhaNovaOk = false;
  std::function<void()> DuranteSenhaNova;
};
TRespostasProvisorias &RespostasProvisorias();
std::vector<std::string> &ChamadasProvisorias();
void LimparProvisorios();

// ---- fim da venda: fiado, salão e NFC-e ----
// Fiado: true quando o limite do cliente cobre o valor; senão o texto para o painel.
bool VerificarCredito(double valor, std::string &texto);
// Salão: baixa a conta (vendaId vazio: o enviador liga o pedido depois); false com o motivo.
bool FecharConta(const std::string &contaId, const std::string &vendaId, std::string &erro);
// NFC-e da venda gravada em caminho.
void ResultadoNfce(const std::string &caminho);
// Os testes trocam as respostas (nullptr volta ao substituto).
void DefinirVerificacaoCredito(std::function<bool(double, std::string &)> f);
void DefinirFechamentoConta(std::function<bool(const std::string &, const std::string &, std::string &)> f);
void DefinirResultadoNfce(std::function<void(const std::string &)> f);
