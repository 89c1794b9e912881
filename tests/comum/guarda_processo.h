// Cada teste deixa o processo como o achou: o que um teste deixa para trás (a sessão perdida, o relógio de teste
// parado, as configurações, o ambiente) muda o que o seguinte faz, e o executável rodado inteiro, como um
// desenvolvedor o roda, trava ou falha onde cada teste sozinho passa. O main dos testes (guarda_processo.cpp) lê o
// estado no começo de cada teste e o põe de volta no fim; cada camada que o executável liga junta os seus estados.
#pragma once
#include <functional>
#include <vector>

// Um estado que o teste pode mudar à vontade: lido no começo do teste, devolve quem o põe de volta no fim.
using TGuardarEstado = std::function<std::function<void()>()>;

// Um estado que entre dois testes está sempre limpo. Sujo no fim de um teste é um resultado que ele não conferiu:
// o teste reprova, e a guarda limpa para a falha não passar ao seguinte.
struct TEstadoLimpo {
  const char *Nome;
  std::function<bool()> Sujo;
  std::function<void()> Limpar;
};

struct TEstadosProcesso {
  std::vector<TGuardarEstado> Guardados;
  std::vector<TEstadoLimpo> Limpos;
};

// Junta os estados de uma camada; chamado por um objeto estático de um arquivo do executável, antes do main.
bool AcrescentarEstados(void (*acrescentar)(TEstadosProcesso &));
