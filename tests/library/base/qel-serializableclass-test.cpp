/*
 * Checks the class names, cloning, checked casts and ownership transfer that a template adds to
 * serializable classes. Each test class supplies its name as kClassName, and the template answers
 * isInstanceOf along the chain of bases and getClassName with the most derived name. castFrom
 * gives back the very object it was passed or raises, and takeFrom moves a held pointer only once
 * the class has proved right. A chain of two classes, an unrelated class and one that lies about
 * its name cover the accepted and the refused paths.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>

#include "library/base/qel-illegalparameterexception.h"
#include "library/base/qel-onlypointer.h"
#include "library/base/qel-serializableclass.h"
#include "library/communication/qel-serialization.h"
#include "tests/library/base/catalogue-test-support.h"

using cattest::text;

namespace {

// A chain of two classes with one field each, and a class beside it.
class Animal : public QEL_SerializableClass<Animal> {
public:
    static constexpr const char16_t* kClassName = u"Test_Animal";
    explicit Animal(int32_t legs = 4) : mLegs(legs) {}
    Animal* clone() const override { return new Animal(*this); }
    // Writes the base part first, then a header with this class's own name, then the field. A
    // subclass calls this before adding its own header, so a Dog writes the Test_Animal part with
    // the legs ahead of the Test_Animal::Dog part with the name.
    void writeObject(QEL_Serialization& s) const override
    {
        QEL_Serializable::writeObject(s);
        s.writeClassHeader(QEL_WString(kClassName), 1);
        s.writeInt(mLegs);
    }

    int32_t mLegs;
};

// The second template argument makes Animal the base, so a Dog converts to Animal& and the
// template's constructor hands its argument on: Dog(4, "Rex") passes 4 to Animal.
class Dog : public QEL_SerializableClass<Dog, Animal> {
public:
    static constexpr const char16_t* kClassName = u"Test_Animal::Dog";
    Dog(int32_t legs, std::string name) : QEL_SerializableClass(legs), mName(std::move(name)) {}
    // The narrower return type still overrides Animal's clone, so a call through an Animal
    // reference makes a whole Dog and not a sliced Animal.
    Dog* clone() const override { return new Dog(*this); }
    void writeObject(QEL_Serialization& s) const override
    {
        Animal::writeObject(s);
        s.writeClassHeader(QEL_WString(kClassName), 1);
        s.writeCString(QEL_CString(mName.c_str()));
    }

    std::string mName;
};

class Stone : public QEL_SerializableClass<Stone> {
public:
    static constexpr const char16_t* kClassName = u"Test_Stone";
    Stone* clone() const override { return new Stone(*this); }
};

// Answers for the animal's name without being one: the casts must not trust
// the name alone.
class Impostor : public QEL_SerializableClass<Impostor> {
public:
    static constexpr const char16_t* kClassName = u"Test_Impostor";
    Impostor* clone() const override { return new Impostor(*this); }
    bool isInstanceOf(const QEL_WString& className) const override
    {
        return className == Animal::kClassName || QEL_SerializableClass::isInstanceOf(className);
    }
};

// The case tables below store the addresses of these objects, so they need to live until the last
// test has run.
const Animal animal(3);
const Dog dog(4, "Rex");
const Stone stone;
const Impostor impostor;

std::string narrow(const QEL_WString& name)
{
    return text(name);
}

struct NameCase {
    const char* label;
    const QEL_Serializable* object;
    const char16_t* name;
    bool instance;
};

// The test framework finds this overload by argument type and shows the label for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.label;
}

class SerializableClassInstance : public ::testing::TestWithParam<NameCase> {};

TEST_P(SerializableClassInstance, AnswersAlongTheChainOfBases)
{
    const NameCase& c = GetParam();
    // A name has to match whole and in the same case: "Test_Animal::" is the beginning of the
    // dog's own class name and still answers false.
    EXPECT_EQ(c.object->isInstanceOf(QEL_WString(c.name)), c.instance);
}

INSTANTIATE_TEST_SUITE_P(Names, SerializableClassInstance,
                         ::testing::Values(NameCase{"AnimalIsAnimal", &animal, u"Test_Animal", true},
                                           NameCase{"AnimalIsSerializable", &animal, u"QEL_Serializable", true},
                                           NameCase{"AnimalIsNoDog", &animal, u"Test_Animal::Dog", false},
                                           NameCase{"DogIsDog", &dog, u"Test_Animal::Dog", true},
                                           NameCase{"DogIsAnimal", &dog, u"Test_Animal", true},
                                           NameCase{"DogIsSerializable", &dog, u"QEL_Serializable", true},
                                           NameCase{"DogIsNoStone", &dog, u"Test_Stone", false},
                                           NameCase{"CaseCounts", &dog, u"test_animal", false},
                                           NameCase{"WholeNameOnly", &dog, u"Test_Animal::", false},
                                           NameCase{"StoneIsNoAnimal", &stone, u"Test_Animal", false}),
                         [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(SerializableClass, NamesTheMostDerivedClass)
{
    EXPECT_EQ(narrow(animal.getClassName()), "Test_Animal");
    EXPECT_EQ(narrow(dog.getClassName()), "Test_Animal::Dog");
    // The static type must not matter: the name comes from the object, not from the reference it
    // is seen through.
    const Animal& asAnimal = dog;
    EXPECT_EQ(narrow(asAnimal.getClassName()), "Test_Animal::Dog");
}

TEST(SerializableClass, CloneIsAnEqualObjectOfTheSameClass)
{
    const Animal& asAnimal = dog;
    const std::unique_ptr<Animal> copy(asAnimal.clone());
    // The static_cast in the next statement rests on this: the copy is held as an Animal, but its
    // dynamic type has to be Dog.
    EXPECT_EQ(typeid(*copy), typeid(Dog));
    EXPECT_EQ(static_cast<const Dog&>(*copy).mName, "Rex");
    // Equality is asked from both sides because each call runs on a different receiver.
    EXPECT_TRUE(copy->equals(dog));
    EXPECT_TRUE(dog.equals(*copy));
    EXPECT_FALSE(copy->equals(animal));
}

TEST(SerializableClass, CastsTakeTheClassAndItsSubclasses)
{
    // Addresses are compared to show that the cast returns a reference to the object passed in and
    // not to a copy.
    EXPECT_EQ(&Animal::castFrom(animal), &animal);
    EXPECT_EQ(&Animal::castFrom(dog), &dog);
    EXPECT_EQ(&Dog::castFrom(dog), &dog);
}

// A cast that must fail. The exception carries the class it met as its parameter name and the
// class it wanted as its parameter value, which found and expected are checked against.
struct RefusedCase {
    const char* label;
    const QEL_Serializable* object;
    bool asDog;  // else as animal
    const char* found;
    const char* expected;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.label;
}

class SerializableClassCast : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SerializableClassCast, RefusesAnotherClassNamingBothAndTheCaller)
{
    const RefusedCase& c = GetParam();
    try {
        if (c.asDog) {
            Dog::castFrom(*c.object);
        } else {
            Animal::castFrom(*c.object);
        }
        FAIL() << "no exception";
    } catch (const QEL_IllegalParameterException& e) {
        const std::string message = text(e.getMessage());
        // The message code takes up the first eight characters of the text.
        EXPECT_EQ(message.substr(0, 8), "VQM9206E") << message;
        EXPECT_EQ(std::string(e.getParameterName().data()), c.found);
        EXPECT_EQ(std::string(e.getParameterValue().data()), c.expected);
        // The message has to name this test's source, where the cast was called, rather than the
        // header in which the cast is defined.
        EXPECT_NE(message.find("qel-serializableclass-test"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wrong, SerializableClassCast,
    ::testing::Values(RefusedCase{"AnimalAsDog", &animal, true, "Test_Animal", "Test_Animal::Dog"},
                      RefusedCase{"StoneAsAnimal", &stone, false, "Test_Stone", "Test_Animal"},
                      RefusedCase{"ImpostorAsAnimal", &impostor, false, "Test_Impostor", "Test_Animal"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.label); });

TEST(SerializableClass, TakeMovesOwnershipOnlyOfTheRightClass)
{
    QEL_OnlyPointer<QEL_Serializable> empty;
    // An empty holder is no error: there is no class to check, and the result is empty too.
    EXPECT_EQ(Dog::takeFrom(empty).get(), nullptr);

    QEL_OnlyPointer<QEL_Serializable> wrong(new Animal(2));
    EXPECT_THROW(Dog::takeFrom(wrong), QEL_IllegalParameterException);
    // A refused take must leave the object with its former holder, otherwise the caller would lose
    // it along with the exception.
    ASSERT_NE(wrong.get(), nullptr);

    QEL_OnlyPointer<QEL_Serializable> right(new Dog(3, "Tripod"));
    // Noted before the transfer, because right is null afterwards; the later comparison shows that
    // the object itself moved and was not cloned.
    const QEL_Serializable* pHeld = right.get();
    QEL_OnlyPointer<Dog> taken = Dog::takeFrom(right);
    EXPECT_EQ(right.get(), nullptr);
    EXPECT_EQ(taken.get(), pHeld);
}

}  // namespace
