// A fila de envio: a pasta "fila" dos dados, onde espera tudo o que tem de chegar ao servidor (abertura,
// movimentos e fechamento do turno, vendas). Aqui ficam a pasta, a ordem em que ela é lida, a leitura dos
// registros, as mudanças para "enviadas" e "corrompidas", as marcas ".ok", o "local" das vendas, a contagem
// das vendas que esperam e o registro da venda nos dois sentidos (montado no fim da venda, lido no envio), além do
// mesmo formato para o carrinho cancelado. O turno e o fim da venda gravam nela; o enviador a esvazia.
#pragma once
#include "data/ulinhavenda.h"
#include "data/upagamento_tipos.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- a pasta ----

// A pasta "fila" da pasta de dados, com a barra final; criada a cada chamada.
std::string PastaFila();
// A "fila" de uma pasta de dados dada e a "enviadas" de uma fila, com a barra final; nada é criado.
std::string PastaFilaEm(const std::string &pastaDados);
std::string PastaEnviadas(const std::string &pastaFila);
// A mesma quando dá para gravar nela; vazio quando não.
std::string PastaFilaGravavel();
// Os arquivos "*<extensao>" direto na pasta (a extensão sem diferença de maiúsculas), em ordem de nome sem
// diferença de maiúsculas (no empate, a do nome exato). Todo leitor da fila a lê nesta ordem.
std::vector<std::string> ListarFila(const std::string &pasta, std::string_view extensao);
// O nome do arquivo de um caminho, e a pasta dele com a barra final.
std::string NomeDe(const std::string &caminho);
std::string PastaDe(const std::string &caminho);
// Onde fica a venda depois de subir: "<pasta>/enviadas/<nome>".
std::string CaminhoEnviada(const std::string &caminho);
// O arquivo de uma venda numa pasta: "<pasta><client_ref>.json".
std::string CaminhoVenda(const std::string &pasta, const std::string &clientRef);
// A venda deste client_ref tem registro no caixa: na fila ou em "enviadas".
bool VendaRegistrada(const std::string &clientRef);

// ---- os registros ----

// Registro da fila: alguns KB. Acima disso não é registro nosso (nem o enviador nem a lista do dia o leem), e ler
// inteiro a cada passada custaria caro.
inline constexpr uintmax_t kMaiorArquivo = 8u << 20;

// Um registro da fila, lido e regravado na ordem das próprias chaves (os corpos enviados saem na mesma ordem).
using TRegistroFila = nlohmann::ordered_json;

// 1 = objeto lido; 0 = não abriu; -1 = não é um objeto JSON (ou grande demais para ser registro da fila).
int LerRegistroFila(const std::string &caminho, TRegistroFila &registro);
// O texto gravado: o registro numa linha, seguido de quebra de linha. Texto que não é UTF-8 (um nome digitado de
// outra fonte) vira U+FFFD em vez de impedir a gravação.
std::string TextoRegistroFila(const TRegistroFila &registro);
// Os campos de um registro lido: ausente, nulo ou de outro tipo vale "", 0, objeto vazio ou lista vazia.
std::string CampoTexto(const TRegistroFila &o, const char *chave);
double CampoNumero(const TRegistroFila &o, const char *chave);
const TRegistroFila &CampoObjeto(const TRegistroFila &o, const char *chave);
const TRegistroFila &CampoLista(const TRegistroFila &o, const char *chave);

// ---- mudanças ----

// A trava da fila: segura toda leitura-alteração-escrita e toda mudança de pasta de um arquivo de venda, porque o
// fio do enviador e a tela mexem na mesma venda. Recursiva: o envio da venda grava o "local" por dentro.
std::recursive_mutex &TravaFila();
// Move para "enviadas" sem substituir: o próprio nome, senão "<nome>.<tick>". destino: onde ficou.
bool MoverParaEnviadas(const std::string &caminho, std::string &destino, std::string &erro);
// Separa um arquivo estragado em "corrompidas", como "<nome>.<tick>".
bool SepararCorrompido(const std::string &caminho, std::string &erro);
// A marca "<caminho>.ok" de um registro do turno que o servidor já tem; ele fica na fila e é pulado.
bool MarcarEnviado(const std::string &caminho);
bool JaEnviado(const std::string &caminho);

// Grava um texto no objeto "local" de uma venda, na fila ou já em "enviadas", sob a trava da fila; sem "local",
// ele entra no lugar dele (antes de "status_fila"). Nunca recria um arquivo que sumiu; false (e registro) quando
// não achou ou não gravou.
bool GravarLocal(const std::string &caminho, const std::string &chave, const std::string &valor);
// Vários textos numa gravação só (um fsync), na ordem dada.
using TCamposLocal = std::vector<std::pair<std::string, std::string>>;
bool GravarLocal(const std::string &caminho, const TCamposLocal &campos);

// O cancelamento de uma venda finalizada no registro dela, decidido e gravado sob a trava da fila, para nunca
// cruzar com o envio: a venda é achada de novo (na fila, senão em "enviadas"; uma que sumiu nunca é recriada).
// Na fila, o registro é regravado cancelado antes de a trava ser solta (o enviador então o sobe cancelado, ou
// cancela lá, pelo client_ref, a cópia que tiver subido). Em "enviadas" só é regravado com emEnviadas, depois de
// quem chama ter cancelado no servidor sem a trava; sem, volta EmEnviadas sem mexer. O registro ganha pedido.status
// "cancelado" e local.cancelamento (e local.nfce "cancelada" com nfceCancelada). esperaMs: quanto esperar a trava (o
// enviador pode estar numa chamada lenta); vencida, Ocupada. antesDeGravar roda sob a trava logo antes da gravação (o
// movimento do cancelamento), só quando o registro vai ser gravado.
enum class TCancelamentoRegistro { NaFila, EmEnviadas, JaCancelada, Sumiu, Ocupada, NaoGravou };
// O que local.cancelamento guarda: o motivo, quem liberou, o código usado e quando ("aaaa-mm-ddThh:nn:ssZ").
struct TCancelamentoVenda {
  std::string Motivo, Quem, Codigo, Em;
};
TCancelamentoRegistro GravarCancelamentoVenda(const std::string &arquivo, const TCancelamentoVenda &cancelamento,
                                              bool nfceCancelada, bool emEnviadas, int esperaMs,
                                              const std::function<void()> &antesDeGravar, std::string &erro);
// O caminho da venda na fila a partir do da lista (que pode apontar para "enviadas").
std::string CaminhoNaFila(const std::string &arquivo);

// Vendas esperando na fila; com idadeMinima > 0 (segundos), só as criadas há pelo menos esse tempo. A criação
// de uma venda é a mais antiga vista com o mesmo nome: regravar a venda (a marca antes de cada envio) cria um
// arquivo novo, e a venda que não sobe sumiria da contagem a cada tentativa.
int ContarPendentes(int idadeMinima);
// Os testes trocam a leitura da criação que a contagem faz: a do disco tem a resolução do relógio do núcleo (num
// tmpfs, dois arquivos gravados em seguida nascem no mesmo instante); nullptr volta a plat::FileBirthTime.
using TLeituraCriacao = std::function<bool(const std::string &caminho, double &segundosUnix)>;
void DefinirLeituraCriacao(TLeituraCriacao f);

// ---- o registro da venda: "<client_ref>.json", o único rastro durável de uma venda no caixa ----

// Tudo o que entra no registro, já decidido pela janela.
struct TDadosRegistro {
  std::string ClientRef;
  std::string EmpresaId, VendedorId, Caixa;
  std::string CriadoEm; // "aaaa-mm-ddThh:nn:ssZ"
  // As linhas como o registro as guarda: sem o código; produto vazio vira null, o preço em centavos redondos e a
  // quantidade em três casas; as unidades vão em "local".
  std::vector<TLinhaVenda> Itens;
  TPagtos Pagamentos;
  double Subtotal = 0, Total = 0, DescontoPct = 0;
  std::string CupomCodigo; // vazio = sem cupom
  double CupomDesconto = 0;
  bool Entrega = false, TemMotoboy = false;
  std::string EnderecoEntrega;
  std::string ClienteId, ClienteNome, ClienteDoc, FuncionarioId;
  std::string Legenda; // legenda do cliente na tela; vazio quando a venda não identifica ninguém
  int Cupom = 0;       // o número da venda
  int Dividido = 0;
};

std::string NovoClientRef();
// Algum pagamento é fiado.
bool TemFiado(const TPagtos &pagamentos);
// O dinheiro da venda, contado uma vez para o registro e para a tela: o recebido só dos pagamentos em dinheiro, o
// troco de todos, ambos em centavos redondos.
struct TDinheiroVenda {
  double Recebido = 0, Troco = 0;
  bool TemDinheiro = false;
};
TDinheiroVenda DinheiroDaVenda(const TPagtos &pagamentos);
// O pagamento principal: o de maior valor; no empate, o primeiro lançado. -1 sem pagamentos.
int PagamentoPrincipal(const TPagtos &pagamentos);

// Montar é uma conta pura (os mesmos dados dão sempre os mesmos bytes): uma linha de JSON com as chaves na ordem
// do formato (pedido, itens, pagamentos, local, status_fila), seguida de quebra de linha.
std::string MontarRegistroVenda(const TDadosRegistro &d);

// O carrinho cancelado no F8 guardado no mesmo formato, sem pagamentos nem fila: o pedido com quem liberou, as
// linhas como estavam no carrinho (preço e quantidade sem arredondar; produto vazio vira null) e as unidades em
// "local".
struct TDadosCarrinhoCancelado {
  std::string CriadoEm; // "aaaa-mm-ddThh:nn:ssZ"
  std::string VendedorId, Caixa, LiberadoPor;
  double Total = 0;
  std::vector<TLinhaVenda> Itens;
};
// Também uma conta pura: uma linha de JSON (pedido, itens, local), sem quebra de linha no fim.
std::string MontarRegistroCarrinhoCancelado(const TDadosCarrinhoCancelado &d);

// Grava o texto em "<pasta><client_ref>.json" (tmp, fsync, rename, fsync da pasta) antes de qualquer papel.
// false com a frase do erro; nunca deixa um ".json" vazio ou pela metade.
bool GravarRegistroVenda(const std::string &pasta, const std::string &clientRef, const std::string &texto,
                         std::string &caminho, std::string &erro);

// Os testes trocam a gravação dos registros de venda (a venda nova, o cancelamento, os textos de "local"): disco
// cheio, gravação curta, rename que falha; nullptr volta à gravação atômica.
using TGravacaoRegistro = std::function<bool(const std::string &caminho, std::string_view dados, std::string *erro)>;
void DefinirGravacaoRegistro(TGravacaoRegistro f);

// Lê uma venda para enviar: 1 = tem "pedido" (objeto), "itens" e "pagamentos" (listas) e, quando há, "local"
// (objeto); 0 = não abriu; -1 = não é um objeto JSON ou falta uma das partes.
int LerVendaFila(const std::string &caminho, TRegistroFila &venda);
// Algum dos "pagamentos" de uma venda lida é fiado.
bool VendaComFiado(const TRegistroFila &venda);

// ---- o registro da venda visto pelos outros módulos: campos com nome, nenhuma chave soletrada fora daqui ----

// Uma forma como o registro a guarda. Tipo: a forma do caixa que o nome gravado diz (um cartão só com o tipo
// "Debito" ou "Credito"); vazio para um nome que o caixa não grava.
struct TFormaLida {
  std::string Nome; // como gravado: "Dinheiro", "Cartao", "Pix"...
  bool Cartao = false;
  std::optional<TFormaPagamento> Tipo;
};

struct TPagamentoLido {
  TFormaLida Forma;
  double Valor = 0, Recebido = 0, Troco = 0;
};

// Campo ausente, nulo ou de outro tipo vale "", 0 ou lista vazia, como nos Campo* acima.
struct TVendaLida {
  bool TemPedido = false; // "pedido" é um objeto
  // o pedido, como sobe
  std::string EmpresaId, VendedorId, Caixa, ClientRef, CriadoEm, Status, EntregaEndereco, ClienteDoc;
  TFormaLida FormaPagamento; // a forma principal da venda
  double Subtotal = 0, Total = 0;
  // as linhas, sem o código; a unidade vem de "local" (o servidor não a guarda), "UN" quando falta
  std::vector<TLinhaVenda> Itens;
  std::vector<TPagamentoLido> Pagamentos;
  // "local": o que só o caixa guarda
  double Cupom = 0, Desconto = 0, Dividido = 0;
  std::string CaixaLocal, Cliente, Entrega;
  std::string Nfce, NfceChave, PedidoId;
  std::string ContaId, ContaLigada, ContaBaixar, Avisado, FiadoLancado;
  std::string CancelamentoMotivo, CancelamentoQuem;

  bool Cancelada() const;         // o pedido foi cancelado no caixa
  bool CarrinhoCancelado() const; // o registro de um carrinho cancelado (mesmo formato, outra pasta)
  bool NfceEmitida() const;       // nota autorizada ou em contingência
};
TVendaLida LerCamposVenda(const TRegistroFila &registro);

// Os estados da nota que o registro guarda em "local".
inline constexpr const char *kNfceAutorizada = "autorizada";
inline constexpr const char *kNfceContingencia = "contingencia";
inline constexpr const char *kNfceCancelada = "cancelada";

// Os textos de "local" que o enviador e o fim da venda gravam (GravarLocal), pelo nome do campo.
inline constexpr const char *kLocalPedidoId = "pedido_id";
inline constexpr const char *kLocalFiadoLancado = "fiado_lancado";
inline constexpr const char *kLocalAvisado = "avisado";
inline constexpr const char *kLocalContaId = "conta_id";
inline constexpr const char *kLocalContaLigada = "conta_ligada";
inline constexpr const char *kLocalContaBaixar = "conta_baixar";
inline constexpr const char *kLocalNfce = "nfce";
inline constexpr const char *kLocalNfceChave = "nfce_chave";
// A hora do POST dos itens e dos pagamentos, enquanto a resposta não veio.
inline constexpr const char *kLocalEnvioItens = "envio_itens";
inline constexpr const char *kLocalEnvioPagamentos = "envio_pagamentos";
// Um texto qualquer de "local" pelo nome ("" quando falta).
std::string TextoLocal(const TRegistroFila &venda, const char *chave);

// Os corpos que sobem, tirados do registro como estão: o pedido, os itens e os pagamentos.
TRegistroFila PedidoDaVenda(const TRegistroFila &venda);
// O mesmo pedido com o vendedor da sessão no lugar de um vendedor vazio (a chave fica onde estava).
TRegistroFila PedidoComVendedor(const TRegistroFila &venda, const std::string &vendedorId);
const TRegistroFila &ItensDaVenda(const TRegistroFila &venda);
const TRegistroFila &PagamentosDaVenda(const TRegistroFila &venda);
