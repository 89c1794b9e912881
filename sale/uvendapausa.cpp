// Pausar e retomar a venda: o carrinho vira uma venda da lista de pausadas do vendedor, e volta dela.
#include "core/net/usessao.h"
#include "core/utexto.h"
#include "sale/udocumento.h"
#include "sale/uvenda.h"

#include <cmath>

namespace {
// Dias de 1/1/0001 a 30/12/1899 (o zero do TDateTime).
constexpr int64_t kDiasAteZero = 693593;
constexpr int64_t kMsPorDia = 86'400'000;

// Dias desde 1/1/0001 × 86 400 000 + milissegundos do dia.
int64_t CarimboMs(plat::TDateTime t) {
  const double dia = std::floor(t);
  int64_t dias = static_cast<int64_t>(dia) + kDiasAteZero;
  int64_t ms = std::llround((t - dia) * kMsPorDia);
  if (ms >= kMsPorDia) {
    ++dias;
    ms -= kMsPorDia;
  }
  return dias * kMsPorDia + ms;
}

// O documento vem depois do último " — " da legenda ("<nome> — <tipo> <documento>"): os dígitos do nome
// ("Padaria 24h") não entram. Sem o separador, a legenda inteira.
std::string DocumentoDaLegenda(const std::string &legenda) {
  static const std::string separador = " — ";
  const size_t p = legenda.rfind(separador);
  return p == std::string::npos ? legenda : legenda.substr(p + separador.size());
}

} // namespace

void TFormVenda::PausarVenda() {
  if (Venda.Carrinho.empty())
    return;
  TVendaPausada v;
  v.id = CarimboMs(plat::Now());
  v.hora = FormatarHora(AgoraServidor());
  v.n = static_cast<int>(Venda.Carrinho.size());
  v.total = Venda.Total();
  if (TemIdentidade(Venda.Identidade))
    v.cliente = LegendaCliente(Venda.Identidade);
  v.itens = ItensPausa(Venda.Linhas());
  const bool gravou = Pausa.Adicionar(v);
  LimparVenda();
  // A venda fica na lista de qualquer jeito; sem o arquivo, ela some se o caixa fechar antes de retomá-la.
  Avisar(gravou ? "Venda em pausa — F6 retoma"
                : "Venda em pausa — F6 retoma. Não consegui gravar no disco: retome antes de fechar o programa.");
}

void TFormVenda::RetomarVenda(int indice) {
  if (indice < 0 || indice >= Pausa.Quantidade())
    return;
  const TVendaPausada v = Pausa.Lista[static_cast<size_t>(indice)];
  std::vector<TLinhaVenda> linhas;
  if (!LerItensPausa(v.itens, linhas)) {
    // Texto estragado: a venda continua na lista (e no arquivo) para o suporte ver.
    Avisar("Não consegui ler os itens desta venda em pausa. Ela continua na lista.");
    return;
  }
  // Sai da lista e do arquivo antes de voltar ao carrinho: uma retomada que o disco não guardou voltaria à lista
  // depois de um reinício, e a venda poderia ser feita duas vezes.
  if (!Pausa.Remover(indice)) {
    Pausa.Lista.insert(Pausa.Lista.begin() + indice, v);
    Pausa.Selecionado = indice;
    Avisar("Não consegui retomar: o disco recusou a gravação. A venda continua em pausa.");
    return;
  }
  Pausa.Fechar();
  LimparVenda();
  // Linhas com sequências novas; cancelar item da venda retomada pede liberação.
  Venda.Retomar(linhas, plat::Now());
  MostrarSelecionado();
  std::string tipo, digitos;
  if (!v.cliente.empty() && ValidarDocumento(SoDigitos(DocumentoDaLegenda(v.cliente)), tipo, digitos))
    DocumentoNaVenda(tipo, digitos);
  Invalidar();
}
