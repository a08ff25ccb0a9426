#pragma once

#include <cstdint>

#include "common/pipeline/qel-task.h"
#include "library/base/qel-serializableclass.h"
#include "library/base/qel-wstring.h"

// The identity each task class states the same way, written once: its class
// name, isA along the chain of task classes, and the checked cast of a task
// to the class.
//
//     class QEL_CompressTask : public QEL_TaskClass<QEL_CompressTask, QEL_Task> { ... };
//
// Derived names itself in a public static member Derived::kClassName. Base is
// the next class of the chain; its constructors are inherited, so a
// constructor of Derived names this class (QEL_TaskClass(...)) where it named
// Base before.
//
// Threading: none of its own.
template <class Derived, class Base>
class QEL_TaskClass : public Base {
public:
    using Base::Base;

    QEL_WString getClassName() const override { return QEL_WString(Derived::kClassName); }

    // Exact, case-sensitive match of the own name; else the base answers.
    bool isA(const QEL_WString& className) const override
    {
        return className == Derived::kClassName || Base::isA(className);
    }

    // The task as a Derived when its isA names the class, else VQM9206E with
    // the task's class name and the expected one, naming the place of the
    // call. The C++ type is checked as well, so a task that answers for a
    // name it does not derive from fails the same way.
    static Derived& cast(QEL_Task& task, const char* sourceFile = __builtin_FILE(), int32_t line = __builtin_LINE())
    {
        Derived* pCast = task.isA(QEL_WString(Derived::kClassName)) ? dynamic_cast<Derived*>(&task) : nullptr;
        if (pCast == nullptr) {
            QEL_raiseWrongClass(task.getClassName(), Derived::kClassName, sourceFile, line);
        }
        return *pCast;
    }
};
