// A página de teste da impressora: largura do papel, acentos dobrados e o QR Code no modo escolhido.
#pragma once
#include <string>

// O modo do QR ("imagem", "bematech" ou "nativo") vem das configurações, como no cupom.
std::string MontarTeste(int colunas, bool letraAlta, const std::string &modoQr);
