#pragma once

// Tag for QEL_ConstHashFunction: a plain number is its own hash.
class QEL_BasicTypeHash {};
