/*
 * Test-only diagnostic hooks that record cart lines, search timings, the config panel, the client
 * picker and form, and the day-sales cancel dialog. Each does nothing unless the build defines
 * TARVIO_GANCHOS_TESTE and its own environment variable is exactly "1". The cart and search hooks
 * add one line per call to a log. The config and client hooks rewrite a whole snapshot file
 * atomically, and only when its text changed. The day-sales hook logs only the moment the cancel
 * dialog opens, and function-local statics keep the last state between calls.
 */
#include "sale/uvendadiag.h"

#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "data/uclientes.h"
#include "platform/files.h"
#include "sale/uvendaatual.h"
#include "tools/ucadcliente.h"
#include "tools/uclientepick.h"
#include "tools/uconfigpainel.h"
#include "tools/uvendasdia.h"

#include <cstdlib>
#include <cstring>

void DiagCarrinho([[maybe_unused]] const TItemVenda &linha, [[maybe_unused]] size_t linhasNoCarrinho) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_CARRINHO");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  // Fields are joined with spaces: rows in the cart, sequence, code, product id, quantity with 3
  // decimals, and price with 2.
  AnexarLinhaLog("carrinho-diag.log", std::to_string(linhasNoCarrinho) + " " + std::to_string(linha.Sequencia) + " " +
                                          linha.Codigo + " " + linha.ProdutoId + " " +
                                          NumeroEmTexto(linha.Quantidade, 3, FormatoPonto) + " " +
                                          NumeroEmTexto(linha.Preco, 2, FormatoPonto));
#endif
}

void DiagBusca([[maybe_unused]] const std::string &termo, [[maybe_unused]] size_t resultados,
               [[maybe_unused]] double ms) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_BUSCA");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  // The term goes last, so spaces inside it do not shift the timing and count fields.
  AnexarLinhaLog("busca-diag.log", NumeroEmTexto(ms, 3, FormatoPonto) + " " + std::to_string(resultados) + " " + termo);
#endif
}

void DiagConfig([[maybe_unused]] const TPainelConfig &painel) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_CONFIG");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  // Starts as "-" so that even an empty first snapshot (panel hidden) is written; ultimo changes
  // only after a successful write, so a failed write is tried again on the next call.
  static std::string ultimo = "-";
  const std::string agora = painel.Visivel ? painel.DescreverItens() : std::string();
  if (agora != ultimo && plat::WriteFileAtomic(PastaDados() + "config-diag.txt", agora))
    ultimo = agora;
#endif
}

void DiagClientes([[maybe_unused]] const TPainelClientePick &seletor,
                  [[maybe_unused]] const TPainelCadCliente &cadastro,
                  [[maybe_unused]] const std::string &avisoPagamento) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_CLIENTES");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  std::string agora = std::string("seletor ") + (seletor.Visivel ? "1 " : "0 ") + seletor.Termo + "\n";
  for (const TPickItem &l : seletor.Linhas) {
    const auto &fs = Funcionarios();
    const auto &cs = Clientes();
    // Entries whose index is outside the employee or client list are left out of the snapshot.
    if (l.Funcionario && l.Indice >= 0 && l.Indice < static_cast<int>(fs.size()))
      agora += "f " + fs[l.Indice].id + "\n";
    else if (!l.Funcionario && l.Indice >= 0 && l.Indice < static_cast<int>(cs.size()))
      agora += "c " + cs[l.Indice].id + "\n";
  }
  agora += std::string("cadastro ") + (cadastro.Visivel ? "1 " : "0 ") + std::to_string(cadastro.Ativo) + " " +
           cadastro.Mensagem + "\n";
  agora += "pagamento " + avisoPagamento + "\n";
  static std::string ultimo;
  if (agora != ultimo && plat::WriteFileAtomic(PastaDados() + "clientes-diag.txt", agora))
    ultimo = agora;
#endif
}

void DiagVendasDia([[maybe_unused]] const TPainelVDia &vdia) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_F9");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  static bool aberto = false;
  const bool agora = vdia.Visivel && vdia.CancelAberto;
  // Logs once per change from closed to open, not on every call while the dialog stays open.
  if (agora && !aberto)
    AnexarLinhaLog("f9-diag.log", "cancelar");
  aberto = agora;
#endif
}
