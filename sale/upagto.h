// Painéis de pagamento e de troco da tela de venda. O de pagamento junta desconto, cupom, entrega, divisão da
// conta e os pagamentos até não faltar nada e então entrega tudo ao fim da venda; o de troco mostra quanto
// devolver por 20 segundos.
#pragma once
#include "data/upagamento_tipos.h"
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A chamada da taxa de entrega (GET na API própria com o caminho dado); os testes trocam, nullptr volta à rede.
using TChamadaTaxa =
    std::function<bool(const std::string &caminho, std::string &resposta, int &status, std::string &erro)>;
void DefinirChamadaTaxa(TChamadaTaxa f);

// Formas de pagamento do painel, pelo número da tecla.
enum TFormaPagto { fpNenhuma = 0, fpDinheiro, fpDebito, fpCredito, fpPix, fpVoucher, fpFiado };

// Onde cada coisa do painel de pagamento está na tela. Sai de uma só função, que a pintura e o clique chamam:
// o clique sempre cai no que foi pintado. Retângulo vazio (0,0,0,0) = não está na tela.
struct TGeometriaPagto {
  TRect Painel{}, Fechar{};
  TRect DescontoValor{}, DescontoPct{}, DescontoCampo{};
  int LinhasTopo = 0;              // y onde começam as linhas de totais
  std::vector<TRect> Desfazer;     // um por pagamento, na ordem
  std::vector<int> LinhaPagamento; // topo de cada linha de pagamento
  int TopoAcoes = 0;
  TRect Formas[6]{};
  TRect Entrega{}, Dividir{}, CancelarDivisao{};
  TRect DivMenos{}, DivMais{}, DivConfirmar{};
  TRect Voltar{}, Confirmar{}, TrocarPessoa{}, CaixaValor{};
  int LinhaAviso = 0;
};

class TPainelPagto : public TPainel {
public:
  // ---- eventos que a janela liga ----
  // Nada mais a pagar: cópia dos pagamentos, índice do último (-1 nenhum), desconto manual em dinheiro, desconto
  // manual em % do total e o valor a pagar depois dos descontos.
  std::function<void(const std::vector<TPagto> &pagamentos, int ultimo, double descontoValor, double descontoPct,
                     double aPagar)>
      AoConcluir;
  std::function<void()> AoEscolherCliente; // abre a escolha de cliente (fiado sem pessoa, "trocar")
  // Cobrança na maquininha ou PIX: provedor, tipo do cartão e valor em centavos.
  std::function<void(int provedor, const std::string &tipo, int64_t centavos)> AoCobrar;
  std::function<void()> AoCalcularEntrega; // taxa de entrega (a janela mexe no carrinho e no Total)
  // Qual provedor cobra esta forma (RotaDaForma da maquininha); sem ela, toda forma entra na hora.
  std::function<bool(const std::string &forma, int &provedor, std::string &tipo)> AoRota;
  // Um pagamento de cobrança integrada foi desfeito (a referência da cobrança).
  std::function<void(const std::string &referencia)> AoDesfazerCobranca;

  // ---- o que a janela preenche antes de abrir ----
  bool Nfce = false;              // aberto pelo F1
  bool PessoaEscolhida = false;   // cliente ou funcionário para o fiado
  bool PessoaFuncionario = false; // fiado vira "Carteira"
  std::string PessoaNome;
  double LimiteCredito = 0;           // disponível antes desta venda
  std::string CupomCodigo, CupomTipo; // tipo "percentual" ou valor fixo
  double CupomValor = 0;
  bool EntregaPermitida = false, TemCliente = false;
  std::string EnderecoEntrega;
  double MaiorDescontoPct = 100; // desconto manual máximo em % do total

  // ---- estado ----
  double Total = 0; // total do carrinho em centavos exatos; a taxa de entrega o refaz
  std::vector<TPagto> Pagamentos;
  std::vector<std::string> RefCobranca; // ao lado de cada pagamento: a cobrança integrada que o pagou ("" à mão)
  int Forma = fpNenhuma;
  bool DescontoEmPct = false, DescontoAtivo = false;
  std::string DescontoTexto;  // só dígitos (centavos ou %)
  std::string ValorTexto;     // o que a operadora digita
  bool ValorSugerido = false; // o primeiro caractere digitado troca a sugestão
  std::string Aviso;
  bool Entrega = false;
  int DivisaoEscolhendo = 0, Divisao = 0, DivisaoInicio = 0;
  TPagto Pendente;
  bool AguardandoMaquininha = false;
  int FormaSob = -1;                        // botão de forma sob o ponteiro
  int TelaLargura = 1024, TelaAltura = 768; // da última pintura; o clique usa as mesmas

  using TPainel::Abrir;
  void Abrir(double total);
  // Com pagamentos lançados e a venda não concluída, não fecha: o painel reabre vazio, e um cartão ou PIX já
  // cobrado na maquininha seria cobrado de novo. A operadora desfaz os pagamentos antes.
  void Fechar() override;
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  // A tecla F1 ou F2 foi solta: libera a trava de repetição.
  void TeclaSolta(int tecla);

  // A cobrança pendente foi aprovada (foraDoSistema: cobrada por fora da integração) ou desfeita.
  // referencia: a da cobrança, que o pagamento guarda.
  void ResultadoCobranca(bool foraDoSistema, const std::string &referencia = "");
  void CobrancaDesfeita();
  // O fiado foi recusado depois do fim: tira Caderneta/Carteira e mostra o motivo.
  void RecusarFiado(const std::string &texto);
  // O fim falhou (nada gravado): o próximo Enter pode concluir de novo na hora.
  void EsquecerUltimoFim() { concluiu_ = false; }

  // ---- contas (centavos exatos) ----
  double DescontoManual() const;
  double DescontoCupom() const;
  double APagar() const;
  double Pago() const;
  double Falta() const;
  double ParteAtual() const;    // a parte de cada pessoa, ou o que falta
  double Sugerido() const;      // teto do valor lançado
  double ValorDigitado() const; // o texto lido, em centavos; ilegível = 0
  double Disponivel() const;    // limite do fiado menos o fiado já lançado nesta venda
  int PartesPagas() const;
  double DescontoPctDoTotal() const;

  void EscolherForma(int forma); // ConferirFiado
  void AlternarEntrega();
  void DividirConta();
  void LancarPagamento();
  void AdicionarPagamento(const TPagto &p);
  void DesfazerPagamento(size_t indice);
  TGeometriaPagto Geometria(int w, int h) const;

private:
  bool travaF_ = false; // F1/F2 segurado conta uma vez
  std::string refNova_; // a cobrança do pagamento que ResultadoCobranca está lançando
  bool concluiu_ = false;
  uint64_t ultimoFim_ = 0; // tique monotônico do último fim
  void Concluir(int ultimo);
  void ConfirmarDivisao();
  void MudarDivisao(int delta);
  void CancelarDivisao();
  TFormaPagamento FormaEscolhida(int forma) const;
  double ParteDaDivisao(int partesRestantes) const;
};

class TPainelTroco : public TPainel {
public:
  double Troco = 0, Recebido = 0;
  uint64_t AbertoEm = 0; // tique monotônico

  static constexpr int kSegundos = 20;

  using TPainel::Abrir;
  void Abrir(double troco, double recebido);
  // Segundos que faltam (0 … 20, com fração).
  double Restante() const;
  // Tique de 250 ms: fecha quando acaba o tempo.
  void VerificarPrazo();
  bool KeyDown(int tecla) override;
  void MouseDown(int x, int y) override;
  void Paint(TCanvas &c, int w, int h) override;
  TRect AreaBotao(int w, int h) const;
  int TelaLargura = 1024, TelaAltura = 768;
};
