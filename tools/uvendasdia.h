// Vendas do Dia (F9): as vendas de hoje do vendedor, da mais nova para a mais velha, lidas dos registros da fila,
// das enviadas e dos carrinhos cancelados. Reimprime, volta uma venda pra tela, pede a NFC-e depois (com CPF) e
// abre o cancelamento; trancado quando a loja pede um responsável. As ações são da janela, pelos eventos.
#pragma once
#include "panels/upainel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// Uma linha da lista.
struct TVendaDia {
  std::string Arquivo;
  int Numero = 0;   // posição no dia, da mais velha (1), sem contar carrinhos cancelados
  std::string Hora; // "hh:nn:ss" local de pedido.criado_em
  double Total = 0;
  std::string Pagamento;
  bool Cancelada = false, CarrinhoCancelado = false;
  std::string EstadoNfce; // local.nfce
  std::string Entrega;    // pedido.entrega_endereco aparado
  int Cupom = 0;          // local.cupom
  std::string NumeroNfce; // da chave de 44 dígitos; vazio sem chave
};

// A leitura das três pastas, com a lembrança dos arquivos já vistos: um arquivo só é lido e interpretado uma vez
// (pelo nome e o inode que a pasta dá; gravar inteiro troca o inode), e um arquivo escrito antes de ontem nem é
// aberto (não pode ter criado_em de hoje).
class TLeitorVendasDia {
public:
  // As linhas de hoje (pelo relógio do servidor) do vendedor (vazio = todos), já numeradas, a mais nova primeiro.
  // Com as pastas iguais (nada entrou nem saiu), a lista da leitura anterior, sem montar de novo.
  const std::vector<TVendaDia> &Ler(const std::string &pastaDados, const std::string &vendedor);
  size_t Lidos() const { return lidos_; } // arquivos abertos desde o começo (para os testes e a medida)

  struct TVisto {
    bool Serve = false; // um registro com criado_em de texto
    std::string CriadoEm, Vendedor, Nome;
    long Dia = -1; // o dia local de criado_em
    TVendaDia Linha;
    uint64_t Geracao = 0; // a última leitura que o viu na pasta
  };

private:
  // Gravar um arquivo inteiro troca o inode; mover para outra pasta troca a pasta.
  struct TChave {
    unsigned long long Inode;
    int Pasta; // 0 fila, 1 enviadas, 2 carrinhos cancelados
    bool operator==(const TChave &o) const { return Inode == o.Inode && Pasta == o.Pasta; }
  };
  struct THashChave {
    size_t operator()(const TChave &c) const {
      return std::hash<unsigned long long>()(c.Inode * 4 + unsigned(c.Pasta));
    }
  };
  static constexpr int kPastaCarrinhos = 2;
  // Uma pasta: o que é novo é lido e lembrado, o que já foi visto é marcado; true quando havia algo novo.
  bool LerPastaVendas(const std::string &pasta, int indice, double limite);
  std::unordered_map<TChave, TVisto, THashChave> vistos_;
  uint64_t geracao_ = 0;
  size_t lidos_ = 0;
  long dia_ = -1;
  std::string vendedor_, pasta_;
  std::vector<TVendaDia> lista_;
};

// O fundo de um botão com o mouse em cima: um pouco mais escuro (um branco vira azul-claro).
TCor CorHover(TCor c);

class TPainelVDia : public TPainel {
public:
  // Eventos, ligados pela janela.
  std::function<void(const std::string &arquivo)> OnReimprimir;
  std::function<void(const std::string &arquivo)> OnVoltarProCarrinho;
  std::function<bool(const std::string &arquivo, const std::string &digitos, std::string &mensagem)> OnEmitirNfce;
  std::function<bool(const std::string &texto, std::string &mensagem)> OnConferirSenha;
  // O cancelamento de uma venda finalizada: true quando cancelou; codigo vazio quando o celular liberou.
  std::function<bool(const std::string &arquivo, const std::string &motivo, std::string &mensagem,
                     const std::string &codigo)>
      OnCancelarVenda;
  // Manda o pedido de liberação ao celular do responsável (uma vez por abertura do formulário).
  std::function<void(int indice, const std::string &motivo)> OnPedirLiberacao;

  std::string PastaDados; // vazio = a do caixa
  std::vector<TVendaDia> Lista;
  int Selecionado = -1;
  int Rolagem = 0;
  std::string Filtro;   // nº do cupom digitado (até 9 dígitos)
  std::string Vendedor; // filtro do vendedor
  std::string Mensagem;
  bool MensagemOk = false;
  // Trancado.
  bool Trancado = false, EntradaSenha = false, Conferindo = false;
  std::string Senha, MensagemTrava;
  // CPF na nota.
  bool CpfAberto = false, Emitindo = false;
  int CpfIndice = -1;
  std::string CpfDigitos, CpfErro;
  std::string UltimaAcao = "nada"; // o que o último clique fez: "nfce", "cancelar", "voltar", "reimprimir"
  // O formulário de cancelamento (motivo e código ou senha do responsável), em uvendasdiacancela.cpp.
  bool CancelAberto = false, CancelOcupado = false;
  int CancelIndice = -1;
  std::string CancelMotivo; // até 120 bytes
  std::string CancelCodigo; // até 40 bytes
  std::string CancelMensagem;
  int CancelCampo = 0;         // 0 motivo, 1 código
  bool CancelPedido = false;   // o pedido ao celular saiu nesta abertura
  std::string CancelLiberacao; // a linha do estado do pedido ao celular

  void Abrir(const std::string &vendedorId);
  // A janela abre com o vendedor da sessão e diz se começa trancado.
  void Abrir(const std::string &vendedorId, bool trancado);
  void Recarregar();
  bool PassaFiltro(int i) const;
  int PrimeiraAtiva() const;
  void PrimeiraDoFiltro();
  void AbrirCpf(int i);
  void EmitirNota();
  void ConferirSenha();
  void AbrirCancelamento(int i);
  void FecharCancelamento();
  void ConfirmarCancelamento();
  // O relógio do caixa, a cada 500 ms enquanto o formulário espera o pedido ao celular.
  void AcompanharLiberacao();
  bool AguardaLiberacao() const { return CancelAberto && CancelPedido; }

  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &c) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  bool MouseWheel(int delta) override;
  bool SobreBotao() const override;
  void Paint(TCanvas &c, int w, int h) override;

  // A geometria que a pintura e o clique dividem (painel à direita da janela w × h).
  struct TBotoesLinha {
    int Indice = -1;
    TRect Linha{}, Reimprimir{}, Voltar{}, Nfce{}, Cancelar{};
  };
  struct TGeometria {
    TRect Painel{}, Lista{};
    std::vector<TBotoesLinha> Linhas; // só as que aparecem
    TRect TravaBotao{}, TravaCampo{};
    TRect CpfEmitir{}, CpfVoltar{}, CpfCampo{};
    TRect CancelMotivoCampo{}, CancelCodigoCampo{}, CancelConfirmar{}, CancelVoltar{}, CancelLiberacaoCaixa{},
        CancelMensagem{};
  };
  TGeometria Geometria(int w, int h);

  TLeitorVendasDia Leitor;

private:
  bool Ativa(int i) const { return i >= 0 && i < int(Lista.size()) && !Lista[size_t(i)].Cancelada; }
  void Mover(int passo);
  void PedirLiberacaoSeFalta();
  void IrParaCampo(int campo);
  bool KeyDownCancelamento(int tecla);
  void KeyPressCancelamento(const std::string &c);
  void MouseDownCancelamento(const TGeometria &g, int x, int y);
  void GeometriaCancelamento(TGeometria &g) const;
  void PaintCancelamento(TCanvas &c, const TGeometria &g, int h);
  bool liberacaoUsada_ = false; // a liberação do celular já confirmou uma vez (depois de falhar, só com Enter)
  int w_ = 0, h_ = 0;
  int mouseX_ = -1, mouseY_ = -1;
};
