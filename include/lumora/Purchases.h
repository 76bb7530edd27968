// The purchase data model: offerings, packages, store products, customer
// information and purchase results, as the purchase operations return them.
#pragma once

#include "lumora/RequiresCxx20.h"

#include "lumora/purchases/CustomerInfo.h"
#include "lumora/purchases/Date.h"
#include "lumora/purchases/Decimal.h"
#include "lumora/purchases/NumberFormatter.h"
#include "lumora/purchases/Offerings.h"
#include "lumora/purchases/PurchasesError.h"
#include "lumora/purchases/StoreProduct.h"
#include "lumora/purchases/StoreTransaction.h"
