// Venda transferida entre caixas: o carrinho aberto sobe para o servidor com um número pequeno e qualquer caixa da
// loja a puxa por esse número (Tab). A venda só existe lá, na tabela vendas_estacionadas, até um caixa puxá-la.
// Aqui ficam os registros, as chamadas à tabela e o painel "Puxar venda transferida"; montar a venda a partir do
// carrinho e carregá-la de volta são da janela de venda.
#pragma once
#include "data/ulinhavenda.h"
#include "panels/upainel.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// Uma linha da venda transferida: a linha da venda e o "vendidoPorPeso" do produto, que só este formato leva.
struct TLinhaEst {
  TLinhaVenda Linha;
  bool PorPeso = false;
};
// Vendido por peso pela unidade ("kg", "g"); quem conhece o produto do catálogo decide por ele.
bool PesoPelaUnidade(const std::string &unidade);
// As mesmas linhas, como a conferência de uma venda que subiu sem resposta as compara: produto, código, preço em
// centavos e quantidade em milésimos.
bool MesmosItensEst(const std::vector<TLinhaEst> &a, const std::vector<TLinhaEst> &b);

struct TVendaEst {
  int numero = 0; // número dentro da loja
  std::string vendedor_nome;
  std::string caixa_origem;
  double total = 0;
  int qtdItens = 0; // elementos de "itens" como vieram
  std::string clienteTipo, clienteNumero, clienteId, clienteNome;
  std::vector<TLinhaEst> itens;
  std::string id; // a linha no servidor: apagar por número e id nunca apaga outra venda que reusou o número
};

// A linha que sobe, chaves na ordem da tabela: empresa_id, numero, vendedor_id, vendedor_nome, caixa_origem,
// cliente, fiscal, itens, total, desconto_pct. Cada item: seq, produto (id só quando há, codigo, descricao, preco,
// unidade, vendidoPorPeso só quando true), quantidade, precoCatalogo.
std::string CorpoVendaEst(const TVendaEst &venda, int numero, const std::string &empresa, const std::string &caixa,
                          const std::string &vendedorId, const std::string &vendedorNome);
// O menor inteiro de 1 em diante que nenhum "numero" da resposta usa; false quando a resposta não é um array.
bool ProximoNumeroEst(const std::string &resposta, int &numero);
// A linha lida (campo ausente ou null: texto vazio ou 0; unidade vazia vale "UN"). Item que não é objeto, ou
// sem "produto" objeto, fica de fora (mas conta em qtdItens).
TVendaEst LerVendaEst(const nlohmann::json &o);

// Sobe a venda com o primeiro número livre (até 5 tentativas quando outro caixa toma o número). false com a frase.
// Resposta do POST perdida: uma leitura confere; com a linha deste caixa, total e itens, deu certo. Sem resposta
// nem da leitura, *incerta fica true e numero é o que pode estar lá: o carrinho fica, e quem tenta de novo confere
// esse número antes (ConferirVendaEst), para a venda não subir duas vezes.
bool CriarVendaEst(const TVendaEst &venda, const std::string &caixa, const std::string &vendedorId,
                   std::string &mensagem, int &numero, bool *incerta = nullptr);

enum class TConferenciaEst {
  Esta,       // a linha do número é esta venda deste caixa
  NaoEsta,    // não há linha com o número, ou ela é outra venda
  SemResposta // não deu para saber
};
// A leitura que confere um envio sem resposta (vai mesmo dentro da janela sem rede, por ser uma só).
TConferenciaEst ConferirVendaEst(int numero, const TVendaEst &venda, const std::string &caixa);

// As transferidas da loja, do menor número ao maior, no máximo 60. false com a frase.
bool ListarVendasEst(std::vector<TVendaEst> &lista, int &quantidade, std::string &mensagem);
// A transferida desse número (com o id da linha). false com a frase.
bool BuscarVendaEst(int numero, TVendaEst &venda, std::string &mensagem);

enum class TApagarEst {
  Apagada,    // este caixa tirou a linha
  NaoApagada, // já tinha saído (outro caixa a puxou) ou o servidor recusou
  SemResposta // o DELETE pode ter chegado ou não
};
// Apaga pelo número e pelo id da linha lida (id vazio: só pelo número).
TApagarEst ApagarVendaEst(int numero, const std::string &id);
// Depois de um DELETE sem resposta: a linha desse id ainda está lá?
enum class TExisteEst { Existe, NaoExiste, SemResposta };
TExisteEst VendaEstExiste(const std::string &id);

// O painel "Puxar venda transferida" (Tab com o carrinho vazio): lista as transferidas e puxa uma pelo número
// digitado ou pela escolhida.
class TPainelPuxar : public TPainel {
public:
  // ---- como ficou na última pintura (o mouse usa os mesmos) ----
  std::vector<TRect> RetLinhas;
  TRect RetVoltar{}, RetPuxar{};
  // ---- estado ----
  std::vector<TVendaEst> Lista; // retrato de quando abriu, no máximo 60
  int Rolagem = 0;              // pixels, nunca abaixo de 0
  std::string Numero;           // dígitos digitados, no máximo 6
  std::string Mensagem;
  int Selecionado = 0;
  bool Puxando = false;
  // A janela carrega a venda e a apaga no servidor; true fecha o painel, false mostra a frase.
  std::function<bool(const TVendaEst &venda, std::string &mensagem)> AoPuxar;

  // Abre com a lista do servidor; sem ela, lista vazia e a frase.
  void Abrir() override;
  // Busca o número e entrega à janela; depois de uma falha a lista é lida de novo (outro caixa pode ter puxado).
  void Puxar(int numero);
  void Paint(TCanvas &c, int w, int h) override;
  bool KeyDown(int tecla) override;
  void KeyPress(const std::string &caractere) override;
  void MouseDown(int x, int y) override;
  bool MouseMove(int x, int y) override;
  bool SobreBotao() const override { return sobreBotao_; }
  bool MouseWheel(int delta) override;

private:
  bool sobreBotao_ = false;
  struct TGeometria {
    TRect Painel{}, Campo{}, Mensagem{}, Voltar{}, Puxar{};
    int Topo = 0, Base = 0; // faixa da lista (recortada)
  };
  TGeometria Geometria(int w, int h) const;
  void Recarregar();
};
