// Clientes, carteiras de funcionários e cupons: as funções das carteiras e do cupom, o cadastro de cliente da
// API e o serviço de CEP de mentira (GET /ws/<cep>/json/, sem login).
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace backend {

void RegistrarClientes();

// O lançamento do fiado de um pedido: a soma de "Caderneta" no usado do cliente e a de "Carteira" no usado do
// funcionário. Quem chama garante que é uma vez por pedido.
class TBanco;
void LancarFiadoDoPedido(TBanco &banco, const std::string &pedidoId);

// O serviço de CEP: modo "normal", "lento" (3 s), "pingando" (um byte a cada 500 ms, sem fim), "naojson" ou
// "enorme" (1 MiB). Devolve status e corpo; pingarMs > 0 pede o corpo a conta-gotas.
struct TRespostaCep {
  int status = 200;
  std::string corpo;
  int pingarMs = 0;
  int atrasoMs = 0;
};
bool EhCaminhoCep(const std::string &caminho);
TRespostaCep ResponderCep(const std::string &caminho);
void DefinirModoCep(const std::string &modo);

// Clientes sintéticos para o teste de carga: quantidade a partir de inicio, na loja, com CPFs válidos.
nlohmann::json GerarClientes(const std::string &empresaId, int quantidade, int inicio = 0);
// Um CPF válido a partir de um número (os 9 primeiros dígitos; os dois verificadores calculados).
std::string CpfSintetico(long long n);

} // namespace backend
