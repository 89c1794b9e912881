/*
 * Builds and writes the record of a cancelled cart. MontarCarrinhoCancelado copies the lines in
 * order, with the stamp, seller, till and releaser it is given, and hands them to
 * MontarRegistroCarrinhoCancelado without touching the disk. GravarCarrinhoCancelado takes those
 * values from the clock and session and writes one file under a fresh GUID.
 */
#include "sale/ucarrinhocancelado.h"

#include "core/net/usessao.h"
#include "core/uguid.h"
#include "core/upasta.h"
#include "data/ufila.h"
#include "data/uturno.h"
#include "platform/files.h"

std::string MontarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &criadoEm,
                                    const std::string &vendedorId, const std::string &caixa,
                                    const std::string &liberadoPor) {
  TDadosCarrinhoCancelado d;
  d.CriadoEm = criadoEm;
  d.VendedorId = vendedorId;
  d.Caixa = caixa;
  d.LiberadoPor = liberadoPor;
  d.Total = total;
  d.Itens.assign(carrinho.begin(), carrinho.end());
  return MontarRegistroCarrinhoCancelado(d);
}

bool GravarCarrinhoCancelado(const std::vector<TItemVenda> &carrinho, double total, const std::string &liberadoPor,
                             std::string &erro) {
  // An empty cart creates neither folder nor file and still counts as success.
  if (carrinho.empty())
    return true;
  const std::string pasta = PastaDados() + kPastaCarrinhosCancelados + "/";
  if (!plat::ForceDirectories(pasta, &erro))
    return false;
  // The file is written in one atomic step under a new name, so each cancelled cart gets its own
  // record.
  return plat::WriteFileAtomic(
      pasta + NovoGuid() + ".json",
      MontarCarrinhoCancelado(carrinho, total, AgoraUtcIso(), SessaoVendedorId(), NumeroCaixa(), liberadoPor), &erro);
}
