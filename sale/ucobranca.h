// A cobrança na maquininha integrada (Stone ou Mercado Pago) e o Pix na tela, sempre pela API do fabricante: qual
// provedor cobra cada forma, a configuração guardada por loja e caixa, o fio que cria a cobrança e acompanha o
// estado dela, o painel "Cobrança" e as cobranças da venda em curso guardadas no disco até a venda estar gravada.
#pragma once
#include "core/udesenho.h"
#include "panels/upainel.h"
#include "sale/ucobrancaapi.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Estados da cobrança (EstadoCobranca).
enum class TEstadoCob {
  Nada = 0,            // sem cobrança (painel fechado)
  Enviando = 1,        // criando a cobrança
  Aguardando = 2,      // esperando o cliente (consultando)
  Falhou = 3,          // falhou (mensagem na tela)
  Aprovada = 4,        // aprovada: o pagamento conta
  Cancelada = 5,       // cancelada: o pagamento sai
  PixNaoCancelado = 6, // o banco não cancelou o Pix (aviso na tela)
  PorFora = 7,         // cobrada por fora, em outra maquininha
};

// A configuração dos provedores (fio principal). Listas entre vírgulas: ",debito,credito,".
struct TConfigMaquininha {
  std::string Stone;                    // chaves que a Stone cobra; vazio = Stone fora
  bool Mp = false;                      // maquininha Mercado Pago ativa
  bool Pix = false;                     // Pix na tela pelo Mercado Pago
  std::string Mpf = ",debito,credito,"; // chaves da maquininha Mercado Pago
};
TConfigMaquininha ConfigMaquininha();
void DefinirConfigMaquininha(const TConfigMaquininha &c);

// Depois do login, da preparação da sessão, da abertura do caixa e de um número de caixa novo: lê o cache
// "maquininha-<empresa>-<caixa>.json", pergunta aos dois provedores e regrava o cache quando um respondeu. Antes,
// confere as cobranças de uma venda que não chegou a ser gravada (avisos em TomarAvisosCobranca).
void CarregarConfigMaquininha();

// A forma de pagamento (o nome do painel) vai para um provedor? Qual, e com que tipo ("credit_card", "debit_card",
// "pix", "voucher"). false com provedor 0 quando a maquininha integrada está desligada.
bool RotaDaForma(const std::string &forma, int &provedor, std::string &tipo);

// Encerra a cobrança anterior e começa outra (estado 1). clientRef: a venda a que ela pertence.
void IniciarCobranca(int provedor, const std::string &tipo, const std::string &nomeCliente, int64_t valorCentavos,
                     const std::string &clientRef = "");
struct TInstantaneoCobranca;
TEstadoCob EstadoCobranca();
bool CobrancaAberta();
// Esc no painel (ou o botão dele).
void PedirCancelamentoCobranca();
// Enter no painel (ou o botão dele); só faz algo enquanto BotaoPorForaVisivel.
void PedirCobrancaPorFora();
bool BotaoPorForaVisivel();
// A regra do botão num instantâneo: passou dos 30 s, ou falhou com uma recusa clara antes de existir; nunca no
// Pix na tela.
bool PorForaDisponivel(const TInstantaneoCobranca &e);
// Estado 0; o fio da cobrança para sozinho (e cancela no provedor uma cobrança que ainda estava aberta).
void EncerrarCobranca();
// Fim do processo: para os fios de cobrança e espera cada um terminar.
void PararCobrancas();

// O que o painel mostra, copiado sob a trava.
struct TInstantaneoCobranca {
  TEstadoCob Estado = TEstadoCob::Nada;
  std::string Mensagem, Id, QrCodeBase64, CopiaECola, Tipo;
  std::string Referencia;    // a nossa, nova a cada cobrança (vai ao provedor e ao arquivo das cobranças)
  std::string ImagemArquivo; // a prévia do modo demo: uma imagem do disco no lugar do QR
  int Provedor = pcNenhum;
  int64_t ValorCentavos = 0;
  uint64_t Inicio = 0; // tique do começo
  bool Ocupado = false, CobradoPorFora = false, PixNaoCancelado = false;
  bool SemResposta = false; // a criação não teve resposta: cobrar por fora só aos 30 s
  uint64_t CopiadoEm = 0;   // tique do último "Copiar"
  bool TemFio = false;
};
TInstantaneoCobranca InstantaneoCobranca();

// "CRÉDITO", "DÉBITO", "PIX", "VOUCHER", senão o tipo em maiúsculas.
std::string RotuloTipoCobranca(const std::string &tipo);
void DesenharCobranca(TCanvas &c, int w, int h);
// Prévias do modo demo: 1 Stone débito esperando, 2 Pix na tela, 3 Stone crédito com falha; outro fecha.
void SimularCobranca(int n);

// Onde cada coisa do painel está (a pintura e o clique usam a mesma). Retângulo vazio = não está na tela.
struct TGeometriaCobranca {
  TRect Painel{}, Qr{}, Codigo{}, Copiar{}, PorFora{}, Esc{}, Barra{};
  int TopoMensagem = 0;
};
TGeometriaCobranca GeometriaCobranca(const TInstantaneoCobranca &e, int w, int h);

// O painel "Cobrança" na pilha da janela de venda. Aberto enquanto há cobrança (o estado é o da unidade, que o fio
// escreve); abre só por IniciarCobranca ou SimularCobranca. Come toda tecla e todo clique: Esc cancela, Enter cobra
// por fora quando o botão está na tela; o clique procura na geometria da última pintura.
class TPainelCobranca : public TPainel {
public:
  int TelaLargura = 1024, TelaAltura = 768; // da última pintura; o clique usa as mesmas

  bool Aberto() const override { return CobrancaAberta(); }
  void Abrir() override {}
  void Fechar() override {}
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void MouseDown(int x, int y) override;
};

// As cobranças da venda em curso, guardadas em "cobrancas-<empresa>-<caixa>.json" até a venda estar gravada.
// A venda ficou durável na fila: as cobranças dela saem do arquivo.
void CobrancasGravadas(const std::string &clientRef);
// A operadora desfez o pagamento desta cobrança (a referência da cobrança).
void CobrancaDesfeitaNaVenda(const std::string &referencia);
// A referência da cobrança atual (para o pagamento guardar).
std::string ReferenciaCobranca();
// Avisos de cobranças de uma venda que não foi gravada (ficam na tela até o Enter); tomados uma vez.
std::vector<std::string> TomarAvisosCobranca();

// Nas compilações de teste, TARVIO_PARAR_EM para o processo nestes passos:
//   "cobranca_criada"   o provedor devolveu o id da cobrança, já anotado no arquivo
//   "cobranca_aprovada" a aprovação foi vista e anotada
//   "cobranca_paga"     o painel de pagamento tomou o pagamento (chamado pela janela; quando ele fechou a venda,
//                       o fim já correu)
void PassoCobranca(const char *passo);

// ---- para os testes ----
// (DefinirTransporteMaquininha, em ucobrancaapi.h, troca o provedor.)
// Acorda o fio agora, sem esperar os 200 ms (o teste avançou o relógio de teste).
void CutucarFioCobranca();
// O fio da cobrança atual está parado esperando (sem comando nem cutucada pendentes); voltas: quantas vezes ele
// acordou.
bool FioCobrancaEsperando(uint64_t &voltas);
// Quantos fios de cobrança ainda rodam.
int FiosCobrancaVivos();
// Espera a imagem do QR em decodificação ficar pronta (a pintura seguinte a mostra).
void EsperarQrCobranca();
