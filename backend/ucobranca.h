// As cobranças da maquininha (Stone e Mercado Pago) e o Pix na tela, como a API do fabricante responde ao caixa:
// a configuração de cada provedor por loja (Stone também por caixa), criar, consultar e cancelar, e a tabela
// "cobrancas" que os testes contam. O botão de teste /_teste/cobranca faz o papel do cliente na maquininha e do
// banco: aprova, recusa, paga o Pix, recusa o cancelamento, paga no meio do cancelamento e segura as respostas.
#pragma once
#include "backend/ubanco.h"
#include "backend/ucontroles.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace backend {

void RegistrarCobranca();

struct TRespostaTeste {
  int status = 200;
  nlohmann::json corpo;
};
// {"acao": "aprovar" | "recusar" | "pagarPix" | "recusarCancelamento" | "jaPago" | "lento", "id": opcional (senão a
// mais nova), "ms" e "vezes" para "lento"}.
TRespostaTeste TesteCobranca(TBanco &banco, TControles &controles, const nlohmann::json &corpo);

// PNG em tons de cinza (8 bits, sem compressão) de uma matriz de '0' e '1', cada módulo em escala × escala pixels,
// com borda de 4 módulos. Vazio quando a matriz está vazia.
std::string PngDaMatriz(const std::vector<std::string> &linhas, int escala);

} // namespace backend
