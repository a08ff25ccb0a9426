// trevle: started by SAP's backup tools (and by SAP HANA as "rodavezid").

#include "trevle/frontend/qel-trevlemain.h"

int main(int argc, char** argv)
{
    return QEL_TrevleMain::run(argc, argv);
}
