/*
 * Checks the header text of both layouts. It is the version line, the names line and the labels
 * line, joined by CRLF. recordHeader and packageHeader must both produce it, and recordColumns
 * must give the matching column count.
 */
#include "package/package_writer.h"
#include "package/record_columns.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace Qt::StringLiterals;

// The header lines the listing tool reads, byte for byte.
TEST(RecordColumns, HeaderLinesOfBothVersions)
{
    // Names and labels are each one string, split over literals only to keep source lines short;
    // the breaks fall mid-word and add nothing.
    struct Case
    {
        bool version56;
        QString names;
        QString labels;
    } cases[] = {
        {false,
         u"title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
         u"auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_"
         u"invoice,has_warranty,approve_status,has_showcase,list_time,description,cateProps"
         u",postage_id,has_discount,modified,upload_fail_msg,picture_status,auction_point,p"
         u"icture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,"
         u"local_cid,navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,"
         u"foodparame,features,global_stock_type,sub_stock_type,item_size,item_weight,sell_"
         u"promise"
         u""_s,
         u"宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,运费承担,"
         u"平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,"
         u"开始时间,宝贝描述,宝贝属性,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,"
         u"销售属性组合,用户输入ID串,用户输入名-值对,商家"
         u"编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,用户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,"
         u"库存类型,库存计数,物流体积,物流重量,退换货"
         u"承诺"
         u""_s},
        {true,
         u"title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
         u"auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_"
         u"invoice,has_warranty,approve_status,has_showcase,list_time,description,cateProps"
         u",postage_id,has_discount,modified,upload_fail_msg,picture_status,auction_point,p"
         u"icture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,"
         u"local_cid,navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,"
         u"foodparame,features,buyareatype,global_stock_type,global_stock_country,sub_stock"
         u"_type,item_size,item_weight,sell_promise,custom_design_flag,wireless_desc,barcod"
         u"e,sku_barcode,newprepay,subtitle"
         u""_s,
         u"宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,运费承担,"
         u"平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,"
         u"开始时间,宝贝描述,宝贝属性,邮费模版ID,会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,"
         u"销售属性组合,用户输入ID串,用户输入名-值对,商家"
         u"编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,用户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,"
         u"采购地,库存类型,国家地区,库存计数,物流体积"
         u",物流重量,退换货承诺,定制工具,无线详情,商品条形码,sku 条形码,7天退货,宝贝卖点"
         u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version56 ? "5.6" : "5.5");
        // 5.5 has 50 columns and 5.6 has 58, so the version line carries 49 or 57 commas, one cell
        // per column.
        const int count = c.version56 ? 58 : 50;
        const QString expected =
            u"version 1.00"_s + QString(count - 1, u',') + u"\r\n"_s + c.names + u"\r\n"_s + c.labels;
        // Both header functions are checked against the same string, so the record builder and the
        // package writer must agree byte for byte.
        EXPECT_EQ(recordHeader(c.version56), expected);
        EXPECT_EQ(packageHeader(c.version56), expected);
        EXPECT_EQ(recordColumns(c.version56).size(), count);
    }
}
