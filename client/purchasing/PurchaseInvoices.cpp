/*
 * Each accessor builds one InvoiceWindowClass on its first call; the two differ only in document
 * type number.
 */
#include "client/purchasing/PurchaseInvoices.h"

#include "client/documents/InvoiceWindow.h"

namespace quendix {

const DocumentWindowClass &TFRM_JHSPClass()
{
    static const InvoiceWindowClass c(110);
    return c;
}

const DocumentWindowClass &TFRM_JTKPClass()
{
    static const InvoiceWindowClass c(135);
    return c;
}

} // namespace quendix
