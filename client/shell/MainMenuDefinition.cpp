/*
 * Defines two menu trees, a full one and one for retail, as nested literals that read in the order
 * of the menu. The helper node turns each literal into a MenuNode, and the two functions each
 * build their tree on the first call and hand out the same one from then on. The trees are plain
 * data: nothing here creates a widget or runs a command, so an entry is known to the outside by
 * its caption, its tag and its place in the tree.
 */
#include "client/shell/MainMenuDefinition.h"

namespace quendix {

namespace {

// Builds one entry together with everything below it. The defaults describe a plain visible entry
// without children, so node(u"计算器", 5) in the retail tree equals node(u"计算器", 5, {}, false, 0) in
// the full one. Children are written inline as a braced list, and their order in the list is their
// order in the tree. A list with a single entry works too: 财务管理 in the retail tree gets a vector
// holding just 预付款.
MenuNode node(const char16_t *caption, int tag, std::vector<MenuNode> children = {}, bool hidden = false,
              int pluginFrom = 0)
{
    // The fields are set by name, so the order in which MenuNode declares them does not matter
    // here. A field added to MenuNode later keeps its own default unless node also learns to set
    // it.
    MenuNode n;
    // fromUtf16 without a length reads up to the terminating zero, so the caption has to be a
    // terminated string such as a u"" literal. The text is copied into the QString, and the node
    // does not depend on the pointer afterwards.
    n.caption = QString::fromUtf16(caption);
    // Tags other than 0 occur only on entries without children, and none is used twice within one
    // tree. Tag 0 does not prove that an entry is a submenu: the "-" entries, 皮肤 and the inner 退出
    // have tag 0 and no children either. Code that needs to tell them apart has to look at the
    // children or the caption.
    n.tag = tag;
    // The list was taken by value, so moving it avoids a second copy of the whole subtree.
    n.children = std::move(children);
    // Applies to this entry alone and is not passed down. In the full tree 营业准备 is marked hidden
    // while its five children are not, so a reader that flattens the tree has to consider the
    // parents as well. No entry of the retail tree is marked.
    n.designedHidden = hidden;
    // Differs from 0 on two entries only, the same in both trees: 3000 on 经营分析 and 4000 on 系统管理.
    // The fixed tags of both trees stay below 3000, the highest being 2201.
    n.pluginFrom = pluginFrom;
    return n;
}

} // namespace

// Returns the full tree by reference to one shared object. Callers must not expect a tree of their
// own; one that wants to drop or rename entries has to work on a copy. Captions do not identify an
// entry: 基础数据 is both a top-level menu and a group below 单据查询, and 退出 is a menu that contains an
// entry of the same name. The tag is the better key wherever it is not 0.
const std::vector<MenuNode> &MainMenuDefinition()
{
    static const std::vector<MenuNode> menu = {
        node(u"基础数据", 0, {
            node(u"客户资料", 178, {}, false, 0),
            node(u"供应商资料", 68, {}, false, 0),
            node(u"收付款方式", 60, {}, false, 0),
            node(u"收开发票方式", 12, {}, false, 0),
            node(u"服装批量录入", 145, {}, false, 0),
            node(u"服装属性设置", 265, {}, false, 0),
            node(u"服装款式设置", 262, {}, false, 0),
            node(u"库房货位资料", 56, {}, false, 0),
            node(u"营业准备", 0, {
                node(u"销售折扣设置(客户+商品)", 151, {}, false, 0),
                node(u"销售折扣设置(客户+商品分类)", 165, {}, false, 0),
                node(u"销售退回率设置(客户+商品)", 266, {}, false, 0),
                node(u"销售退回率设置(客户+商品分类)", 267, {}, false, 0),
                node(u"商品库存上下限设置", 288, {}, false, 0)
            }, true, 0),
            node(u"数据字典", 0, {
                node(u"规格型号", 1154, {}, false, 0),
                node(u"常用计量单位", 1086, {}, false, 0),
                node(u"天气", 1270, {}, false, 0)
            }, false, 0)
        }, false, 0),
        node(u"零售后台管理", 0, {
            node(u"零售后台控制", 129, {}, false, 0),
            node(u"会员卡管理", 126, {}, false, 0)
        }, false, 0),
        node(u"采购业务", 0, {
            node(u"进货订单", 89, {}, false, 0),
            node(u"进货开单", 96, {}, false, 0),
            node(u"进货付款", 106, {}, false, 0),
            node(u"进货收票", 110, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"进货退回", 97, {}, false, 0),
            node(u"进退收款", 109, {}, false, 0),
            node(u"进退开票", 135, {}, false, 0)
        }, false, 0),
        node(u"批发业务", 0, {
            node(u"销售订单", 92, {}, false, 0),
            node(u"销售开单", 98, {}, false, 0),
            node(u"销售收款", 107, {}, false, 0),
            node(u"销售开票", 111, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"销售退回", 99, {}, false, 0),
            node(u"销退付款", 108, {}, false, 0),
            node(u"销退收票", 134, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"销售日报", 287, {}, false, 0)
        }, false, 0),
        node(u"财务管理", 0, {
            node(u"预收款", 113, {}, false, 0),
            node(u"预付款", 112, {}, false, 0)
        }, false, 0),
        node(u"库房业务", 0, {
            node(u"其它出库", 120, {}, false, 0),
            node(u"其它入库", 121, {}, false, 0),
            node(u"服装移库", 105, {}, false, 0),
            node(u"库房盘点", 123, {}, false, 0),
            node(u"申请调货", 100, {}, false, 0)
        }, false, 0),
        node(u"经营分析", 0, {
            node(u"单据查询", 0, {
                node(u"采购", 0, {
                    node(u"进货订单单查询", 2003, {}, false, 0),
                    node(u"进货开单查询", 2004, {}, false, 0),
                    node(u"进货付款单查询", 2005, {}, false, 0),
                    node(u"进货收票单查询", 2006, {}, false, 0)
                }, false, 0),
                node(u"批发", 0, {
                    node(u"销售订单单查询", 2010, {}, false, 0),
                    node(u"销售开单查询", 2011, {}, false, 0),
                    node(u"销售收款单查询", 2012, {}, false, 0),
                    node(u"销售开票单查询", 2013, {}, false, 0),
                    node(u"销售日报单查询", 2126, {}, false, 0)
                }, false, 0),
                node(u"零售", 0, {
                    node(u"会员卡档案查询", 2025, {}, false, 0),
                    node(u"零售开单查询", 2026, {}, false, 0)
                }, false, 0),
                node(u"财务", 0, {
                    node(u"预收款单查询", 2027, {}, false, 0),
                    node(u"预付款单查询", 2028, {}, false, 0)
                }, false, 0),
                node(u"库房", 0, {
                    node(u"其它出库单查询", 2029, {}, false, 0),
                    node(u"其它入库单查询", 2030, {}, false, 0),
                    node(u"服装移库单查询", 2032, {}, false, 0),
                    node(u"申请调货单查询", 2034, {}, false, 0),
                    node(u"盘点单查询", 2082, {}, false, 0)
                }, false, 0),
                node(u"连锁", 0, {
                    node(u"公司调拨单查询", 2038, {}, false, 0)
                }, false, 0),
                node(u"基础数据", 0, {
                    node(u"商品多价格查询", 2081, {}, false, 0)
                }, false, 0)
            }, false, 0),
            node(u"统计查询", 0, {
                node(u"服装统计", 0, {
                    node(u"服装采购统计", 2039, {}, false, 0),
                    node(u"服装销售统计", 2040, {}, false, 0),
                    node(u"服装零售统计", 2042, {}, false, 0),
                    node(u"服装进销存统计", 2043, {}, false, 0),
                    node(u"当前库存统计", 2051, {}, false, 0),
                    node(u"服装库存统计", 2110, {}, false, 0),
                    node(u"服装库存报警统计", 2116, {}, false, 0),
                    node(u"采购折扣统计", 2092, {}, false, 0),
                    node(u"销售折扣统计", 2093, {}, false, 0),
                    node(u"零售折扣统计", 2094, {}, false, 0),
                    node(u"代理商进销存统计", 2120, {}, false, 0)
                }, false, 0),
                node(u"往来单位统计", 0, {
                    node(u"客商采购统计", 2045, {}, false, 0),
                    node(u"客户销售统计", 2046, {}, false, 0),
                    node(u"应收帐款统计", 2047, {}, false, 0),
                    node(u"应付帐款统计", 2048, {}, false, 0),
                    node(u"发票抵扣清单", 2049, {}, false, 0),
                    node(u"供应商对帐单", 2075, {}, false, 0),
                    node(u"客户对帐单", 2076, {}, false, 0),
                    node(u"客户账龄分析", 2091, {}, false, 0),
                    node(u"客户销售明细", 2114, {}, false, 0),
                    node(u"供应商采购明细", 2115, {}, false, 0),
                    node(u"订单执行情况", 2201, {}, false, 0)
                }, false, 0),
                node(u"人员统计", 0, {
                    node(u"业务员进货统计", 2052, {}, false, 0),
                    node(u"业务员销售统计", 2053, {}, false, 0),
                    node(u"零售收银员统计", 2054, {}, false, 0),
                    node(u"零售促销员统计", 2055, {}, false, 0),
                    node(u"会员卡消费统计", 2056, {}, false, 0)
                }, false, 0),
                node(u"明细查询", 0, {
                    node(u"服装台帐", 2057, {}, false, 0),
                    node(u"服装销售明细", 2058, {}, false, 0),
                    node(u"服装进货明细", 2059, {}, false, 0),
                    node(u"服装零售明细", 2060, {}, false, 0),
                    node(u"收款明细", 2061, {}, false, 0),
                    node(u"付款明细", 2062, {}, false, 0)
                }, false, 0),
                node(u"部门统计", 0, {
                    node(u"部门进货统计", 2063, {}, false, 0),
                    node(u"部门销售统计", 2064, {}, false, 0)
                }, false, 0),
                node(u"库房统计", 0, {
                    node(u"库房库存表", 2069, {}, false, 0),
                    node(u"库房出入明细统计", 2111, {}, false, 0),
                    node(u"库房出库统计", 2112, {}, false, 0),
                    node(u"库房入库统计", 2113, {}, false, 0)
                }, false, 0),
                node(u"日期统计", 0, {
                    node(u"日零售排行统计", 2073, {}, false, 0),
                    node(u"日销售排行统计", 2074, {}, false, 0),
                    node(u"月销售统计", 2117, {}, false, 0),
                    node(u"月零售统计", 2118, {}, false, 0)
                }, false, 0),
                node(u"分类统计", 0, {
                    node(u"分类进货统计", 2121, {}, false, 0),
                    node(u"分类销售统计", 2122, {}, false, 0),
                    node(u"分类零售统计", 2123, {}, false, 0),
                    node(u"分类库存汇总", 2124, {}, false, 0)
                }, false, 0),
                node(u"公司统计", 0, {
                    node(u"公司销售统计", 2087, {}, false, 0),
                    node(u"公司零售统计", 2088, {}, false, 0)
                }, false, 0)
            }, false, 0)
        }, false, 3000),
        node(u"连锁管理", 0, {
            node(u"公司调拨", 122, {}, false, 0)
        }, false, 0),
        node(u"自定义查询", 0, {
            node(u"查询设计", 247, {}, false, 0)
        }, false, 0),
        node(u"人事机构", 0, {
            node(u"公司部门", 90, {}, false, 0),
            node(u"人员档案", 181, {}, false, 0)
        }, false, 0),
        node(u"系统管理", 0, {
            node(u"备份恢复", 72, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"口令设置", 73, {}, false, 0),
            node(u"操作日志", 2070, {}, false, 0),
            node(u"系统参数", 3, {}, false, 0),
            node(u"数据清除", 2, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"皮肤", 0, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"外挂管理", 285, {}, false, 0),
            node(u"业务导航", 286, {}, false, 0),
            node(u"数据库维护", 284, {}, false, 0)
        }, false, 4000),
        node(u"帮助", 0, {
            node(u"计算器", 5, {}, false, 0),
            node(u"关于", 1, {}, false, 0)
        }, false, 0),
        node(u"退出", 0, {
            node(u"注　　销", 4, {}, false, 0),
            node(u"-", 0, {}, false, 0),
            node(u"退出", 0, {}, false, 0)
        }, false, 0)
    };
    // Returned without copying; the reference stays valid until static objects are destroyed at
    // program exit.
    return menu;
}

// A separate tree and not a filtered view of the full one, so a change to a shared entry has to be
// made in both. It leaves out 批发业务 and 自定义查询 and gathers the retail entries under 门店管理. Two tags
// exist only here, 1163 for 产地 and 125 for 前台销售. Shared tags can carry another caption: 123 is
// 服装盘点 here and 库房盘点 in the full tree. Like the full tree, it is built once and shared by
// reference.
const std::vector<MenuNode> &RetailMenuDefinition()
{
    // The tree reads as the menu shows.
    // clang-format off
    static const std::vector<MenuNode> menu = {
        node(u"基础数据", 0, {
            node(u"供应商资料", 68),
            node(u"服装属性设置", 265),
            node(u"服装款式设置", 262),
            node(u"库房货位资料", 56),
            node(u"数据字典", 0, {
                node(u"规格型号", 1154),
                node(u"常用计量单位", 1086),
                node(u"产地", 1163)
            })
        }),
        node(u"采购业务", 0, {
            node(u"进货订单", 89),
            node(u"进货开单", 96),
            node(u"进货付款", 106),
            node(u"进货收票", 110),
            node(u"-", 0),
            node(u"进货退回", 97),
            node(u"进退收款", 109),
            node(u"进退开票", 135)
        }),
        node(u"财务管理", 0, {
            node(u"预付款", 112)
        }),
        node(u"库房业务", 0, {
            node(u"其它出库", 120),
            node(u"其它入库", 121),
            node(u"服装移库", 105),
            node(u"服装盘点", 123),
            node(u"申请调货", 100)
        }),
        node(u"经营分析", 0, {
            node(u"单据查询", 0, {
                node(u"采购", 0, {
                    node(u"进货订单单查询", 2003),
                    node(u"进货开单查询", 2004),
                    node(u"进货付款单查询", 2005),
                    node(u"进货收票单查询", 2006)
                }),
                node(u"零售", 0, {
                    node(u"会员卡档案查询", 2025),
                    node(u"零售开单查询", 2026)
                }),
                node(u"财务", 0, {
                    node(u"预付款单查询", 2028)
                }),
                node(u"库房", 0, {
                    node(u"其它出库单查询", 2029),
                    node(u"其它入库单查询", 2030),
                    node(u"服装移库单查询", 2032),
                    node(u"申请调货单查询", 2034),
                    node(u"盘点单查询", 2082)
                }),
                node(u"连锁", 0, {
                    node(u"公司调拨单查询", 2038)
                })
            }),
            node(u"统计查询", 0, {
                node(u"服装统计", 0, {
                    node(u"服装采购统计", 2039),
                    node(u"服装零售统计", 2042),
                    node(u"当前库存统计", 2051),
                    node(u"服装库存统计", 2110),
                    node(u"采购折扣统计", 2092),
                    node(u"零售折扣统计", 2094)
                }),
                node(u"往来单位统计", 0, {
                    node(u"客商采购统计", 2045),
                    node(u"应付帐款统计", 2048),
                    node(u"供应商对帐单", 2075)
                }),
                node(u"人员统计", 0, {
                    node(u"业务员进货统计", 2052),
                    node(u"零售收银员统计", 2054),
                    node(u"零售促销员统计", 2055),
                    node(u"会员卡消费统计", 2056)
                }),
                node(u"明细查询", 0, {
                    node(u"服装台帐", 2057),
                    node(u"服装进货明细", 2059),
                    node(u"服装零售明细", 2060),
                    node(u"付款明细", 2062)
                }),
                node(u"部门统计", 0, {
                    node(u"部门进货统计", 2063)
                }),
                node(u"库房统计", 0, {
                    node(u"库房库存表", 2069)
                }),
                node(u"日销售统计", 0, {
                    node(u"日零售排行统计", 2073)
                }),
                node(u"分类统计", 0, {
                    node(u"分类进货统计", 2121),
                    node(u"分类零售统计", 2123),
                    node(u"分类库存汇总", 2124)
                }),
                node(u"公司统计", 0, {
                    node(u"公司零售统计", 2088)
                })
            })
        }, false, 3000),
        node(u"连锁管理", 0, {
            node(u"公司调拨", 122)
        }),
        node(u"门店管理", 0, {
            node(u"前台销售", 125),
            node(u"会员卡管理", 126),
            node(u"零售后台控制", 129)
        }),
        node(u"人事机构", 0, {
            node(u"公司部门", 90),
            node(u"人员档案", 181)
        }),
        node(u"系统管理", 0, {
            node(u"备份恢复", 72),
            node(u"-", 0),
            node(u"口令设置", 73),
            node(u"操作日志", 2070),
            node(u"系统参数", 3),
            node(u"数据清除", 2),
            node(u"-", 0),
            node(u"皮肤", 0),
            node(u"-", 0),
            node(u"数据库维护", 284)
        }, false, 4000),
        node(u"帮助", 0, {
            node(u"计算器", 5),
            node(u"关于", 1)
        }),
        node(u"退出", 0, {
            node(u"注　　销", 4),
            node(u"-", 0),
            node(u"退出", 0)
        })
    };
    // clang-format on
    return menu;
}

} // namespace quendix
