#include "devices/upaginateste.h"

#include "devices/uescpos.h"
#include "devices/uqrcode.h"

namespace {
// Uma consulta de NFC-e de mentira (nenhuma nota de verdade): só exercita o caminho do QR.
constexpr const char *kQrAmostra =
    "https://www.fazenda.sp.gov.br/nfce/qrcode?p=35000000000000000000650010000000011000000017|2|1|1|"
    "0000000000000000000000000000000000000000";
} // namespace

std::string MontarTeste(int colunas, bool letraAlta, const std::string &modoQr) {
  const int c = colunas;
  const std::string separador = Repetir('-', c) + "\n";
  std::string b = "\x1b@\x1bM";
  b += '\0';
  b += PrefixoLetra(letraAlta);
  b += "\x1b"
       "a\x01\x1b"
       "E\x01\x1d!\x11"
       "TESTE\n" +
       PrefixoLetra(letraAlta) +
       "\x1b"
       "E";
  b += '\0';
  b += Centralizar("Tarvio - teste de impressao", c) + "\n";
  b += "\x1b"
       "a";
  b += '\0';
  b += separador;
  // 48 dígitos qualquer que seja a largura: num papel mais estreito mostra onde a linha quebra.
  b += "123456789012345678901234567890123456789012345678\n";
  b += separador;
  b += "Acentuacao: acao, coracao, pao (sem acento)\n";
  b += separador;
  const std::string nome = modoQr == "bematech" ? "Bematech" : modoQr == "nativo" ? "Normal" : "Figura";
  b += "\x1b"
       "a\x01"
       "QR Code (modo " +
       nome + "):\n";
  b += BlocoQRCode(kQrAmostra, modoQr, c);
  b += "\x1b"
       "a";
  b += '\0';
  b += "Se o QR nao saiu, troque o modo no F7.\n";
  b += "\n\n\n\n\n\x1d"
       "V\x01";
  return b;
}
