// QR Code do papel: o nosso codificador (modelo 2, nível M, modo byte, versões 1 a 14) e o bloco de QR de um
// documento nos três modos da impressora: "imagem" (raster GS v 0, que toda ESC/POS imprime), "nativo" (GS ( k)
// e "bematech" (o conjunto antigo dessa família).
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Codifica os bytes do texto (UTF-8 como está). Cada linha da matriz é uma cadeia de '0' (claro) e '1' (escuro).
// Falso quando o texto não cabe na versão 14 (mais de 362 bytes) ou o símbolo passaria de maxModulos.
bool GerarQRCode(std::string_view texto, std::vector<std::string> &linhas, int maxModulos);

// O ajuste "qr" normalizado: "nativo" e "bematech" ficam; qualquer outro valor é "imagem".
std::string ModoQRCode(std::string_view ajuste);

// Comando raster GS v 0 do QR para `colunas` colunas; vazio quando o texto não cabe ou o símbolo não cabe
// na largura do papel.
std::string QRCodeImagem(std::string_view texto, int colunas);

// O bloco de QR de um documento no modo dado (o ajuste "qr"), com volta ao GS ( k quando a imagem falha.
std::string BlocoQRCode(std::string_view texto, std::string_view modo, int colunas);

// "--teste-qr": uma linha por fileira de módulos (no máximo 79), ou "NAO CABE".
std::vector<std::string> TesteQr(std::string_view texto);
