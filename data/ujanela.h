// A janela de uma tabela do servidor ("produtos", "clientes"), lida pela chave (carimbo, id): a rodada que lê de
// página em página e de rodada em rodada, a regra de onde cada varredura parte (com a sua promessa), os carimbos que
// a lista já tem, e a carga completa pela ordem do id. A sincronia do catálogo e a dos clientes usam as mesmas; cada
// uma diz a sua tabela e o que faz de cada linha.
#pragma once
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ucarimbo.h"

// O maior id que vai numa URL para a página seguinte continuar dele; um maior é lixo do servidor, e a leitura não
// continua dele.
inline constexpr size_t kMaxIdNaUrl = 255;

// Uma linha da janela pela chave da ordem, (carimbo, id). Id vazio: o começo de uma varredura, logo depois do carimbo.
struct TChave {
  std::string carimbo, id;
  bool operator==(const TChave &) const = default;
};

// A varredura em curso, de uma rodada para a outra; o instante é do relógio do servidor, em microssegundos UTC.
struct TVarredura {
  TChave ate;                    // onde ela parou; carimbo vazio = a próxima rodada começa outra
  int64_t comeco = kSemInstante; // quando ela começou
};

// De onde a rodada lê: a varredura em curso continua de onde parou; uma nova parte da regra da promessa, pela marca e
// pelo começo da última varredura inteira que a lista tem (`anterior`; kSemInstante = não se sabe).
TChave Partir(const TVarredura &v, const std::string &cursor, int64_t anterior);

// O relógio do servidor (UTC, em microssegundos) quando um trabalho começou, lido depois da primeira resposta dele: o
// "Date" dela acerta a medida, também num caixa que ainda não tinha medido nada.
class TComecoNoServidor {
public:
  TComecoNoServidor();
  int64_t Medir() const;

private:
  uint64_t tick_;
};

// O carimbo que cada linha tem na lista, pelo id: a linha que a lista já tem (mesmo id, mesmo instante) não é entregue
// de novo. Compacto para 100 000 linhas: os ids um atrás do outro num texto só, o carimbo em microssegundos, uma
// entrada de 16 bytes por id, em ordem de id.
class TCarimbosDaLista {
public:
  // De linha em linha, na ordem em que a lista as recebe (a última de um id vale); Fechar arruma as novas.
  // Um carimbo que não é carimbo tira o do id: a linha volta a valer.
  void Guardar(std::string_view id, std::string_view carimbo);
  void GuardarInstante(std::string_view id, int64_t us);
  void Fechar();
  bool Tem(std::string_view id, std::string_view carimbo) const;
  // O instante que o id tem; kSemInstante = nenhum.
  int64_t Instante(std::string_view id) const;

private:
  struct TEntrada {
    uint32_t inicio, tamanho; // o id em ids_
    int64_t us;               // o carimbo; kSemInstante = nenhum
  };
  std::string_view Id(const TEntrada &e) const { return std::string_view(ids_).substr(e.inicio, e.tamanho); }
  size_t Achar(std::string_view id) const; // entre as ordenadas; npos = não tem
  std::string ids_;
  std::vector<TEntrada> entradas_; // [0, ordenadas_) em ordem de id; depois, as novas até Fechar
  size_t ordenadas_ = 0;
};

// Uma linha de uma página como veio do servidor: o objeto, o id cru (o da ordem) e o carimbo quando é de verdade.
struct TLinhaLida {
  const nlohmann::json *objeto = nullptr;
  std::string id;
  std::string carimbo; // vazio quando não é um carimbo que possa virar marca
  int64_t us = kSemInstante;
};

// O que uma sincronia diz da sua tabela.
struct TTabelaJanela {
  int pagina = 1000;   // linhas por página
  int maxPaginas = 50; // por rodada; a seguinte continua de onde esta parou
  std::function<std::string(const TChave &depoisDe)> caminho;
  const std::atomic<bool> *parar = nullptr; // pedido para não buscar outra página
};

// O que uma rodada leu além das linhas.
struct TRodadaJanela {
  std::string cursor;             // o carimbo mais novo lido, começando da marca
  TVarredura varredura;           // a varredura em curso para a rodada seguinte
  int64_t inteira = kSemInstante; // o começo da varredura que acabou nesta rodada
  bool parada = false;            // uma página cheia sem linha de onde continuar: a janela não anda mais
};

// Uma rodada: lê a janela de Partir em diante, página a página (até o fim dela ou maxPaginas), com uma renovação da
// sessão num 401. aoPagina recebe as linhas de cada página, na ordem. false: uma página falhou, não respondeu uma
// lista ou o pedido de parar chegou; nada da rodada vale e a varredura fica como estava.
bool RodarJanela(const TTabelaJanela &t, const TVarredura &v, const std::string &cursor, int64_t anterior,
                 const std::function<void(std::vector<TLinhaLida> &)> &aoPagina, TRodadaJanela &r);

// O que a janela de uma lista guarda de uma rodada para a outra, sob a trava da sincronia que a usa: a varredura em
// curso, os carimbos das linhas que a lista tem (aplicadas ou esperando na entrega: a janela não as entrega de novo) e
// a marca em que a janela parou sem ter como seguir. Tudo vale só para a lista (loja, troca) em que foi guardado.
class TEstadoJanela {
public:
  // A varredura em curso desta lista; nenhuma quando a guardada é de outra (uma partida, um login, uma carga).
  TVarredura Varredura(const std::string &empresa, uint64_t troca) const;
  // O fim de uma rodada: guarda a varredura em curso; true quando a janela parou numa marca em que ainda não tinha
  // parado (quem usa decide o que fazer: a carga completa, um registro).
  bool Guardar(const std::string &empresa, uint64_t troca, const TRodadaJanela &r);
  // A marca em que parar de novo não conta (a carga completa já leu tudo até ela).
  void JaParadaEm(const std::string &cursor);
  // A lista `troca` já tem esta linha: o mesmo id com o mesmo instante.
  bool Tem(uint64_t troca, std::string_view id, int64_t us) const;
  // O instante que a lista de agora tem para o id; kSemInstante = nenhum.
  int64_t Instante(std::string_view id) const { return carimbos_.Instante(id); }
  // As linhas que uma rodada da lista `troca` entregou passam a contar como dela.
  template <class TLinha>
  void Entregues(uint64_t troca, const std::vector<TLinha> &linhas, const std::vector<int64_t> &instantes) {
    if (troca != trocaDosCarimbos_)
      return;
    for (size_t i = 0; i < linhas.size(); ++i)
      carimbos_.GuardarInstante(linhas[i].id, instantes[i]);
    carimbos_.Fechar();
  }
  // A lista passou a ser `troca`, com estes carimbos (os que ela tem; nenhum para um cache que não os guarda).
  void Recomecar(uint64_t troca, TCarimbosDaLista carimbos = {});
  uint64_t TrocaDosCarimbos() const { return trocaDosCarimbos_; }
  // O logout: nada de uma lista vale para o próximo login.
  void Esquecer();

private:
  std::string empresa_;
  uint64_t troca_ = 0;
  TVarredura varredura_;
  TCarimbosDaLista carimbos_;
  uint64_t trocaDosCarimbos_ = 0;
  std::string paradaEm_;
};

// A carga completa: a tabela inteira em ordem de id, cada página depois do último id da anterior (um apagado no meio
// não tira outro do lugar). A carga conta como uma varredura que começou em `comeco`.
struct TCargaPorId {
  int pagina = 1000;
  int maxPaginas = 0;  // 0 = sem limite
  bool renovar = true; // num 401, renova a sessão e repete a página uma vez
  std::function<std::string(const std::string &depoisDoId)> caminho; // id vazio: a primeira página
  const std::atomic<bool> *parar = nullptr;
};
enum class TFimCarga {
  Completa, // a página curta chegou (ou o limite de páginas)
  Falhou,   // o pedido não foi (erro diz o do cliente)
  Status,   // outro status que 200 (status diz qual)
  Invalida, // a resposta não é lista, ou a página cheia não tem um id que ande
  Parada,   // pedido de parar
};
TFimCarga LerPorId(const TCargaPorId &c, const std::function<void(const nlohmann::json &pagina)> &aoPagina,
                   int64_t &comeco, int &status, std::string &erro);
