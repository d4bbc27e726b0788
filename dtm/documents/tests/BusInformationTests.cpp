// Bus information: the slave address of HART and the master/slave bus address, their element forms,
// parsing (a failed parse changes nothing), persistence, comparison, copies and the factory.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dtm/documents/BusInformation.h"
#include "dtm/communication/HART/SlaveAddressInfo.h"
#include "dtm/communication/Profibus/MasterSlaveBusInfo.h"
#include "foundation/XMLLoader.h"
#include "foundation/XMLUtilities.h"
#include "foundation/tests/TestSupport.h"

namespace {

// Fixture that keeps a COM apartment open for the length of each test, since the XML is read
// through MSXML. The tests build input with Slave or Bus, hand it to Parse or ReadFromXML, and
// look at the text that BuildNode or WriteToXML gives back. Most checks therefore rest on the
// written attributes and on error codes, where 0 from CodeOf stands for a call that went through.
class BusInformation : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without COM.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    // The attributes are pasted in unescaped, so callers bring their own quotes and may pass
    // several at once. The fdt prefix is declared on the root because attributes such as
    // fdt:readAccess would otherwise not load.
    static std::wstring Slave(const std::wstring& attributes) {
        return L"<BusInformation xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><SlaveAddress " + attributes +
               L"/></BusInformation>";
    }
    // Same shape as Slave, with the child element that CMasterSlaveBusInfo reads.
    static std::wstring Bus(const std::wstring& attributes) {
        return L"<BusInformation xmlns:fdt='x-schema:FDTDataTypesSchema.xml'><MasterSlaveBus " + attributes +
               L"/></BusInformation>";
    }
    // An attribute of the child element of a built BusInformation text ("<none>" when absent).
    static std::wstring ChildAttribute(const _bstr_t& built, const wchar_t* name) {
        IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(built, false, GetNullNamespaceManager());
        IXMLDOMNodePtr child;
        // The wildcard takes the first child element whatever its name, so one helper serves both
        // classes.
        document->selectSingleNode(_bstr_t(L"/BusInformation/*"), &child);
        if (child == nullptr)
            return L"<no child>";
        for (const IXMLDOMNodePtr& attribute : CXMLUtilities::GetAttributes(child)) {
            BSTR nodeName = nullptr;
            attribute->get_nodeName(&nodeName);
            // Passing false lets the _bstr_t take over the string that get_nodeName allocated, so
            // it is freed without a further copy.
            const std::wstring found = W(_bstr_t(nodeName, false));
            if (found == name) {
                _variant_t value;
                attribute->get_nodeValue(&value);
                return W(_bstr_t(value));
            }
        }
        return L"<none>";
    }
    static std::wstring StartTag(const _bstr_t& built) {
        const std::wstring text = W(built);
        // Cuts after the first '>', so a search for xmlns:fdt sees the root's declarations and not
        // the child's attributes. Without any '>' npos + 1 wraps to 0 and the result is empty.
        return text.substr(0, text.find(L'>') + 1);
    }

private:
    ComApartment m_com;
};

TEST_F(BusInformation, ModifiedFlagFollowsTheTextOfTheAddress) {
    CSlaveAddressInfo slave;
    // A new object counts as modified before anything is set.
    EXPECT_TRUE(slave.IsModified());
    slave.SetSlaveAddress(0);
    EXPECT_TRUE(slave.IsModified());
    // Zero is a real address and is written as "0"; an unset address would be written as an empty
    // attribute.
    EXPECT_EQ(L"0", ChildAttribute(slave.WriteToXML(), L"slaveAddress"));
    slave.ResetModified();
    // Setting the value that is already there leaves the cleared flag alone; only the change from
    // 0 to 5 below raises it again.
    slave.SetSlaveAddress(0);
    EXPECT_FALSE(slave.IsModified());
    slave.SetSlaveAddress(5);
    EXPECT_TRUE(slave.IsModified());

    // A successful ReadFromXML clears the flag that the preceding SetSlaveAddress(5) had raised.
    slave.ReadFromXML(Slave(L"slaveAddress='9'").c_str());
    EXPECT_FALSE(slave.IsModified());
    EXPECT_EQ(9, slave.GetSlaveAddress());

    // Without a SlaveAddress element the address is empty afterwards, and the getter refuses it.
    slave.SetSlaveAddress(3);
    slave.ReadFromXML(L"<BusInformation/>");
    EXPECT_FALSE(slave.IsModified());
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { slave.GetSlaveAddress(); }));

    // A clone is new: modified.
    std::unique_ptr<CBusInformation> clone(slave.Clone());
    // The source's flag was clear at this point, so the clone's flag is not a copy of it.
    EXPECT_TRUE(clone->IsModified());
}

TEST_F(BusInformation, SlaveAddressParseCases) {
    const struct {
        const wchar_t* attributes;
        unsigned short code;
        const wchar_t* stored;  // the address written back after a successful parse
    } cases[] = {
        {L"slaveAddress='07'", 0, L"07"},  // kept as written
        {L"slaveAddress='255' fdt:readAccess='r' fdt:writeAccess='w'", 0, L"255"},
        {L"slaveAddress='0'", 0, L"0"},
        {L"fdt:readAccess='r'", ERR_INVALID_XPATH, nullptr},
        {L"slaveAddress='-1'", ERR_STD_EXCEPTION, nullptr},
        {L"slaveAddress='abc'", ERR_STD_EXCEPTION, nullptr},
        {L"slaveAddress=''", 0, L""},  // the unset address, as an object without address writes it
        {L"slaveAddress='256'", ERR_STD_EXCEPTION, nullptr},
        {L"slaveAddress='300'", ERR_STD_EXCEPTION, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        CSlaveAddressInfo slave;
        // Known values are loaded first, so that a refused parse can be told from one that has
        // overwritten part of the object.
        slave.ReadFromXML(Slave(L"slaveAddress='12' fdt:readAccess='before'").c_str());
        EXPECT_EQ(c.code, CodeOf([&] { slave.Parse(Slave(c.attributes).c_str()); }));
        const _bstr_t built = slave.BuildNode();
        if (c.code == 0) {
            EXPECT_EQ(c.stored, ChildAttribute(built, L"slaveAddress"));
        } else {
            // A refused text changes nothing.
            EXPECT_EQ(L"12", ChildAttribute(built, L"slaveAddress"));
            // This matters for the case that has only fdt:readAccess='r': the new access value is
            // present but the address is missing, and "before" must still survive. Values may be
            // taken over only once the whole element has been accepted.
            EXPECT_EQ(L"before", ChildAttribute(built, L"fdt:readAccess"));
        }
    }
    CSlaveAddressInfo slave;
    // The root is never closed, so loading itself fails, with a different code than a missing
    // attribute or a bad number gives.
    EXPECT_EQ(ERR_INVALID_XML_FORMAT, CodeOf([&] { slave.Parse(L"<BusInformation>"); }));
}

TEST_F(BusInformation, StoredSlaveAddressOutsideTheRangeIsRefused) {
    // A stored address above 255 would load and then fail wherever it is used: it is refused where it is read,
    // as a text that is no number, and the object keeps its flag and its values.
    for (const wchar_t* attributes : {L"slaveAddress='300'", L"slaveAddress='256'", L"slaveAddress='x'"}) {
        SCOPED_TRACE(attributes);
        CSlaveAddressInfo slave;
        // The setter leaves the new object modified, so the flag check below shows that a refused
        // load does not clear the flag on its way to the error.
        slave.SetSlaveAddress(4);
        EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { slave.ReadFromXML(Slave(attributes).c_str()); }));
        EXPECT_TRUE(slave.IsModified());
        EXPECT_EQ(4, slave.GetSlaveAddress());
    }
    CSlaveAddressInfo slave;
    // 255 is the highest address accepted; 256 in the list above is the first one refused.
    EXPECT_EQ(0, CodeOf([&] { slave.ReadFromXML(Slave(L"slaveAddress='255'").c_str()); }));
    EXPECT_FALSE(slave.IsModified());
    EXPECT_EQ(255, slave.GetSlaveAddress());
}

// Unlike the slave address, the bus address is written back as a number: '007' comes out as "7".
// Both attributes have to be present, and leaving out either one gives ERR_INVALID_XPATH, while an
// empty value is accepted.
TEST_F(BusInformation, MasterSlaveParseCases) {
    const struct {
        const wchar_t* attributes;
        unsigned short code;
        const wchar_t* stored;
    } cases[] = {
        {L"busAddress='007' busMasterConfigurationPart='AB'", 0, L"7"},
        {L"busAddress='255' busMasterConfigurationPart=''", 0, L"255"},
        {L"busAddress='' busMasterConfigurationPart='AB'", 0, L""},  // unset
        {L"busMasterConfigurationPart='AB'", ERR_INVALID_XPATH, nullptr},
        {L"busAddress='3'", ERR_INVALID_XPATH, nullptr},
        {L"busAddress='x' busMasterConfigurationPart='AB'", ERR_STD_EXCEPTION, nullptr},
        {L"busAddress='300' busMasterConfigurationPart='AB'", ERR_STD_EXCEPTION, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        CMasterSlaveBusInfo bus;
        // Starts from known values, so that the refused cases can show both the address and the
        // configuration part unchanged.
        bus.ReadFromXML(Bus(L"busAddress='12' busMasterConfigurationPart='old'").c_str());
        EXPECT_EQ(c.code, CodeOf([&] { bus.Parse(Bus(c.attributes).c_str()); }));
        const _bstr_t built = bus.BuildNode();
        // stored is null in the refused cases, so the string may be built from it only in the
        // success branch.
        EXPECT_EQ(c.code == 0 ? std::wstring(c.stored) : L"12", ChildAttribute(built, L"busAddress"));
        if (c.code != 0) {
            EXPECT_EQ(L"old", ChildAttribute(built, L"busMasterConfigurationPart"));
        }
    }
    // No BusInformation at all: empty texts, written as empty attributes.
    CMasterSlaveBusInfo bus;
    // A missing BusInformation element is no error, whereas an element that lacks one of its
    // attributes is.
    bus.Parse(L"<FDT/>");
    EXPECT_EQ(L"", ChildAttribute(bus.BuildNode(), L"busAddress"));
    EXPECT_EQ(L"", ChildAttribute(bus.BuildNode(), L"busMasterConfigurationPart"));
    // A stored address above the range still loads.
    EXPECT_EQ(0, CodeOf([&] { bus.ReadFromXML(Bus(L"busAddress='0300' busMasterConfigurationPart='p'").c_str()); }));
    // ReadFromXML drops the leading zero of '0300' but lets 300 through, although Parse refuses
    // 300 above. The range is enforced only when GetBusAddress is called, so callers must expect
    // the error there.
    EXPECT_EQ(L"300", ChildAttribute(bus.BuildNode(), L"busAddress"));
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { bus.GetBusAddress(); }));
}

// An object without address writes its address empty; that text, stored or placed in a parameter document, loads
// back as the unset address (the getters refuse it where an address is needed).
TEST_F(BusInformation, WithoutAddressTheWrittenFormLoadsBack) {
    CSlaveAddressInfo unsetSlave;
    CMasterSlaveBusInfo unsetBus;
    // Base class pointers let the same round trip run over both classes.
    CBusInformation* const written[] = {&unsetSlave, &unsetBus};
    for (CBusInformation* original : written) {
        const _bstr_t text = original->WriteToXML();
        SCOPED_TRACE(W(text));
        // Clone supplies a second object of the same class without the loop having to name that
        // class.
        std::unique_ptr<CBusInformation> stored(original->Clone());
        EXPECT_EQ(0, CodeOf([&] { stored->ReadFromXML(text); }));
        EXPECT_FALSE(stored->IsModified());
        std::unique_ptr<CBusInformation> parsed(original->Clone());
        EXPECT_EQ(0, CodeOf([&] { parsed->Parse(text); }));
        // Comparing the whole text covers the root, its declarations and every attribute, not just
        // the address.
        EXPECT_EQ(W(text), W(stored->WriteToXML()));
        EXPECT_EQ(W(text), W(parsed->WriteToXML()));
    }
    CSlaveAddressInfo slave;
    slave.SetSlaveAddress(5);
    // Loading the unset form over address 5 must erase the 5, not skip the empty value and keep
    // the old address.
    slave.ReadFromXML(unsetSlave.WriteToXML());
    EXPECT_EQ(L"", ChildAttribute(slave.BuildNode(), L"slaveAddress"));
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { slave.GetSlaveAddress(); }));
    // Two unset slave addresses count as the same, because their empty texts are equal.
    EXPECT_TRUE(slave.IsSameAddress(unsetSlave));
    CMasterSlaveBusInfo bus;
    bus.Parse(Bus(L"busAddress='3' busMasterConfigurationPart='p'").c_str());
    // The configuration part 'p' has to go together with the address 3; both are written empty
    // afterwards.
    bus.ReadFromXML(unsetBus.WriteToXML());
    EXPECT_EQ(L"", ChildAttribute(bus.BuildNode(), L"busAddress"));
    EXPECT_EQ(L"", ChildAttribute(bus.BuildNode(), L"busMasterConfigurationPart"));
    EXPECT_EQ(ERR_STD_EXCEPTION, CodeOf([&] { bus.GetBusAddress(); }));
}

TEST_F(BusInformation, ParseFindsTheElementInAWholeParameterDocument) {
    // Here BusInformation lies two levels down and inherits a default namespace, while the texts
    // from Slave have it as the root without one. Parse has to find it in both.
    const wchar_t* document =
        L"<FDT xmlns='x-schema:DTMParameterSchema.xml' xmlns:fdt='x-schema:FDTDataTypesSchema.xml'>"
        L"<DtmDevice fdt:tag='T'><BusInformation><SlaveAddress slaveAddress='3' fdt:writeAccess='w'/>"
        L"</BusInformation></DtmDevice></FDT>";
    CSlaveAddressInfo slave;
    slave.Parse(document);
    EXPECT_EQ(3, slave.GetSlaveAddress());
    EXPECT_EQ(L"w", ChildAttribute(slave.BuildNode(), L"fdt:writeAccess"));
    EXPECT_TRUE(slave.IsModified());  // Parse leaves the flag alone
}

TEST_F(BusInformation, BuildNodeForms) {
    CSlaveAddressInfo plain;
    plain.SetSlaveAddress(5);
    _bstr_t built = plain.BuildNode();
    // The fdt prefix is declared only when an access attribute is written, and a plain address has
    // none.
    EXPECT_EQ(std::wstring::npos, StartTag(built).find(L"xmlns:fdt")) << W(built);
    EXPECT_EQ(L"<none>", ChildAttribute(built, L"fdt:readAccess"));
    EXPECT_EQ(L"<none>", ChildAttribute(built, L"fdt:writeAccess"));
    IXMLDOMDocument2Ptr document = GetXMLLoader()->LoadFromString(built, false, GetNullNamespaceManager());
    IXMLDOMElementPtr root;
    document->get_documentElement(&root);
    BSTR uri = nullptr;
    root->get_namespaceURI(&uri);
    // The root belongs to the parameter schema's namespace, as do the elements of the parameter
    // document it is placed in.
    EXPECT_EQ(L"x-schema:DTMParameterSchema.xml", W(_bstr_t(uri, false)));

    CSlaveAddressInfo writeOnly;
    // One access attribute is enough to bring in the declaration, and the other one is left out
    // instead of being written empty.
    writeOnly.Parse(Slave(L"slaveAddress='1' fdt:writeAccess='w'").c_str());
    built = writeOnly.BuildNode();
    EXPECT_NE(std::wstring::npos, StartTag(built).find(L"xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\"")) << W(built);
    EXPECT_EQ(L"w", ChildAttribute(built, L"fdt:writeAccess"));
    EXPECT_EQ(L"<none>", ChildAttribute(built, L"fdt:readAccess"));

    CMasterSlaveBusInfo bus;
    built = bus.BuildNode();
    // The bus address and the configuration part are written even when empty; Parse would refuse
    // an element that lacked either.
    EXPECT_EQ(L"", ChildAttribute(built, L"busAddress"));
    EXPECT_EQ(L"", ChildAttribute(built, L"busMasterConfigurationPart"));
    bus.Parse(Bus(L"busAddress='9' busMasterConfigurationPart='cfg' fdt:readAccess='r'").c_str());
    built = bus.BuildNode();
    EXPECT_NE(std::wstring::npos, StartTag(built).find(L"xmlns:fdt")) << W(built);
    EXPECT_EQ(L"r", ChildAttribute(built, L"fdt:readAccess"));

    // Round trip through the element and GetNode's detached copy.
    CMasterSlaveBusInfo again;
    again.Parse(built);
    EXPECT_TRUE(again.IsSameAddress(bus));
    IXMLDOMNodePtr node = bus.GetNode();
    ASSERT_NE(nullptr, node);
    IXMLDOMNodePtr parent;
    node->get_parentNode(&parent);
    // Without a parent, the node can be put into another document without first being taken out of
    // a tree.
    EXPECT_EQ(nullptr, parent);
    BSTR name = nullptr;
    node->get_nodeName(&name);
    EXPECT_EQ(L"BusInformation", W(_bstr_t(name, false)));
    EXPECT_EQ(L"cfg", W(CXMLUtilities::GetAttributeValue(node, L"MasterSlaveBus", L"busMasterConfigurationPart", true)));
    EXPECT_EQ(L"5", W(CXMLUtilities::GetAttributeValue(plain.GetNode(), L"SlaveAddress", L"slaveAddress", true)));
}

TEST_F(BusInformation, IsSameAddress) {
    CSlaveAddressInfo seven, sevenWritten, alsoSeven;
    seven.SetSlaveAddress(7);
    // The access attribute differs from that of seven, yet the addresses still count as the same.
    alsoSeven.Parse(Slave(L"slaveAddress='7' fdt:readAccess='other'").c_str());
    sevenWritten.Parse(Slave(L"slaveAddress='07'").c_str());
    EXPECT_TRUE(seven.IsSameAddress(alsoSeven));
    EXPECT_FALSE(seven.IsSameAddress(sevenWritten));  // texts compared, not numbers
    CSlaveAddressInfo empty, otherEmpty;
    EXPECT_TRUE(empty.IsSameAddress(otherEmpty));

    CMasterSlaveBusInfo bus7, bus007, otherPart, noAddress;
    bus7.Parse(Bus(L"busAddress='7' busMasterConfigurationPart='p'").c_str());
    bus007.Parse(Bus(L"busAddress='007' busMasterConfigurationPart='p'").c_str());
    otherPart.Parse(Bus(L"busAddress='7' busMasterConfigurationPart='q'").c_str());
    // Both addresses were reduced to 7 when parsed, so the leading zeros do not matter here as
    // they do for the slave address.
    EXPECT_TRUE(bus7.IsSameAddress(bus007));
    // The configuration part belongs to the identity: equal addresses with 'p' and 'q' differ.
    EXPECT_FALSE(bus7.IsSameAddress(otherPart));
    EXPECT_FALSE(bus7.IsSameAddress(noAddress));  // 550 from the empty address: logged, false

    // Across classes, both directions.
    CMasterSlaveBusInfo bus;
    // Address and configuration part are both '7', so every value matches that of seven and only
    // the class can make the comparison false.
    bus.Parse(Bus(L"busAddress='7' busMasterConfigurationPart='7'").c_str());
    EXPECT_FALSE(seven.IsSameAddress(bus));
    EXPECT_FALSE(bus.IsSameAddress(seven));

    std::unique_ptr<CBusInformation> clone(bus7.Clone());
    EXPECT_TRUE(clone->IsSameAddress(bus7));
    // The clone must be of the full class, not only its base part, or its bus address would be
    // lost.
    EXPECT_NE(nullptr, dynamic_cast<CMasterSlaveBusInfo*>(clone.get()));
}

TEST_F(BusInformation, FactoryPicksTheClassByCategory) {
    const struct {
        const wchar_t* category;
        int kind;  // 0 none, 1 slave address, 2 master/slave bus
    } cases[] = {
        {L"036D1498-387B-11D4-86E1-00E0987270B9", 1},
        {L"036d1498-387b-11d4-86e1-00e0987270b9", 1},
        {L"036D1499-387B-11D4-86E1-00E0987270B9", 2},
        {L"036d1499-387B-11D4-86E1-00E0987270b9", 2},
        {L"{036D1498-387B-11D4-86E1-00E0987270B9}", 0},
        {L"", 0},
        {L"036D1497-387B-11D4-86E1-00E0987270B9", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // The caller owns the object. Upper and lower case both match, but a category in braces,
        // an empty one or an unknown one gives null.
        std::unique_ptr<CBusInformation> made(CreateBusInformation(c.category));
        // An object of some third class yields -1, which equals no expected kind and so fails the
        // case.
        const int kind = made == nullptr ? 0
                         : dynamic_cast<CSlaveAddressInfo*>(made.get()) != nullptr ? 1
                         : dynamic_cast<CMasterSlaveBusInfo*>(made.get()) != nullptr ? 2
                                                                                    : -1;
        EXPECT_EQ(c.kind, kind);
    }
    // Looking up a category that has no entry gives null and does not throw.
    EXPECT_EQ(nullptr, CUserDefinedBusInfos::Instance().Find(L"any"));
}

}  // namespace
