/*
 * Hands out the two wholesale invoice window classes, each a static object built at its first
 * call.
 */
#include "client/sales/SalesInvoices.h"

#include "client/documents/InvoiceWindow.h"

namespace quendix {

const DocumentWindowClass &TFRM_XSKPClass()
{
    static const InvoiceWindowClass c(111);
    return c;
}

const DocumentWindowClass &TFRM_XTSPClass()
{
    static const InvoiceWindowClass c(134);
    return c;
}

} // namespace quendix
