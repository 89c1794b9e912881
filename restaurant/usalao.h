// As contas do restaurante (mesas e comandas) no servidor: os registros, cada chamada REST do salão, o arquivo que
// diz se a loja usa o salão, o modo salão do caixa, os ajustes do salão e o fio que mantém as fotos das contas
// abertas (tela do salão) e dos itens pendentes (tela da cozinha).
#pragma once
#include "data/ucontas.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct TContaSalao {
  std::string id;
  std::string tipo; // "mesa" ou "comanda"
  std::string referencia;
  std::string vendedor_id;
  std::string modo; // "alacarte" ou "rodizio"
  std::string nome_garcom;
  int32_t qtd_pessoas = 1;
  int32_t qtd_itens = 0;
  plat::TDateTime aberta_em = 0;
  double total = 0;
};
using TContasSalao = std::vector<TContaSalao>;

struct TItemConta {
  std::string id;
  std::string produto_id;
  std::string nome;
  double preco = 0;
  double quantidade = 0;
  std::string preparo;
};
using TItensConta = std::vector<TItemConta>;

struct TProdRodizio {
  bool achado = false;
  std::string id;
  std::string nome;
  double preco = 0;
};

struct TKdsItem {
  std::string id;
  std::string nome;
  std::string preparo;
  std::string nome_garcom;
  std::string complementos; // "+ queijo, sem cebola"
  double quantidade = 0;
  plat::TDateTime criado_em = 0;
};

struct TKdsTicket {
  std::string conta_id;
  std::string tipo;
  std::string referencia;
  plat::TDateTime criado_em = 0; // o item pendente mais antigo
  std::vector<TKdsItem> itens;
};
using TKdsTickets = std::vector<TKdsTicket>;

// Os ajustes do salão, lidos uma vez por partida (fio principal).
struct TConfigSalao {
  bool config_carregada = false;
  int32_t qtd_mesas = 0; // 0..999
  bool taxa_servico_ativa = false;
  double taxa_servico_pct = 10;
  bool rodizio_ativo = false;
};
TConfigSalao ConfigSalao();
void DefinirConfigSalao(const TConfigSalao &c);

// O salão de exemplo das teclas de demonstração está no ar: nada vai ao fio, o rodízio e os itens são fixos.
bool SalaoDemo();
void DefinirSalaoDemo(bool demo);

// ---- dinheiro da conta ----
// Σ quantidade × preço, no centavo (meio vai para o par).
double SubtotalConta(const TItensConta &itens);
// A taxa de serviço do subtotal pelos ajustes: percentual no centavo, 0 com a taxa desligada.
double TaxaServico(double subtotal, const TConfigSalao &c);

// ---- chamadas ----
bool CaixaModoSalao(const std::string &numero);
void AtualizarSalaoAtivo();
bool LerSalaoAtivo();
bool CarregarConfigSalao(std::string &erro);
bool CarregarProdRodizio(TProdRodizio &adulto, TProdRodizio &infantil, std::string &erro);
bool CarregarContasAbertas(TContasSalao &contas, std::string &erro);
bool CarregarItensConta(const std::string &contaId, TItensConta &itens, std::string &erro);
// A conta ainda aberta, pelo servidor (uma escrita que não muda nada e devolve a linha): o passo antes de cobrar,
// juntar ou imprimir, quando a foto pode ter até 5 s.
bool ConfirmarContaAberta(const std::string &contaId, std::string &erro);
bool AbrirConta(const std::string &tipo, const std::string &referencia, int pessoas, int adultos, int criancas,
                std::string &erro, std::string &contaId);
std::string SetorDoProduto(const std::string &produtoId);
bool LancarItem(const std::string &contaId, const std::string &produtoId, const std::string &nome, double quantidade,
                double preco, std::string &erro, std::string &itemId);
bool CancelarItemConta(const std::string &itemId, std::string &erro);
bool TransferirConta(const std::string &contaId, const std::string &tipo, const std::string &referencia,
                     std::string &erro);
bool JuntarContas(const std::string &origemId, const std::string &destinoId, std::string &erro);
bool DefinirPessoas(const std::string &contaId, int n, std::string &erro);
std::string FuncaoVendedor();
bool ListarSetores(std::vector<std::string> &lista, std::string &erro);
// O setor como a lista o agrupa: aparado e sem diferença de maiúsculas; vazio e "cozinha" são a cozinha.
std::string ChaveSetor(const std::string &setor);
// parar: o fio confere entre uma chamada e a próxima, para a saída esperar uma chamada no máximo.
bool CarregarKds(const std::string &setor, TKdsTickets &tickets, std::string &erro,
                 const std::atomic<bool> *parar = nullptr);
bool MarcarPreparo(const std::string &itemId, const std::string &preparo, std::string &erro);
// "Tudo pronto": só os itens que o ticket mostrou, ainda ativos e não prontos.
bool MarcarItensProntos(const std::vector<std::string> &itemIds, std::string &erro);

// ---- o fio ----
void IniciarFioSalao();
void AcordarFioSalao();
void PararFioSalao();
void LigarSalao(bool ligado);
void LigarKds(bool ligado, const std::string &setor);
void FotoContas(TContasSalao &contas);
int IdadeContas();
std::string ErroContas();
// idade em segundos (-1 nunca); true quando já houve uma carga boa. inicioCarga: o tick (ms) em que começou a carga
// da foto entregue, para a tela saber se um toque dela já está na foto.
bool FotoKds(TKdsTickets &tickets, int &idade, std::string &erro, uint64_t *inicioCarga = nullptr);
// O maior tempo (ns) que a trava das fotos ficou presa desde a última leitura, que o zera: a tela espera por ela a
// cada pintura, e o fio a cada entrega.
uint64_t MaiorTravaSalaoNs();

// O salão de exemplo: ajustes, quatro contas e os tickets da cozinha, sem fio.
void ContasExemplo();

// Testes, com o fio parado: o salão como no começo da partida (desligado, sem fotos, sem o exemplo, ajustes por
// ler). A foto de um teste mostraria ao seguinte as contas de outro servidor.
void LimparSalao();
