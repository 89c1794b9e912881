#include "sale/uvendadiag.h"

#include "core/upasta.h"
#include "core/utexto.h"
#include "core/uvigia.h"
#include "platform/files.h"
#include "sale/uvendaatual.h"
#include "tools/uconfigpainel.h"

#include <cstdlib>
#include <cstring>

void DiagCarrinho([[maybe_unused]] const TItemVenda &linha, [[maybe_unused]] size_t linhasNoCarrinho) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_CARRINHO");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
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
  AnexarLinhaLog("busca-diag.log", NumeroEmTexto(ms, 3, FormatoPonto) + " " + std::to_string(resultados) + " " + termo);
#endif
}

void DiagConfig([[maybe_unused]] const TPainelConfig &painel) {
#ifdef TARVIO_GANCHOS_TESTE
  const char *ligado = std::getenv("TARVIO_DIAG_CONFIG");
  if (!ligado || std::strcmp(ligado, "1") != 0)
    return;
  static std::string ultimo = "-";
  const std::string agora = painel.Visivel ? painel.DescreverItens() : std::string();
  if (agora != ultimo && plat::WriteFileAtomic(PastaDados() + "config-diag.txt", agora))
    ultimo = agora;
#endif
}
