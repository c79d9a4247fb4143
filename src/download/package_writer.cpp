#include "package_writer.h"

#include "text/text_helpers.h"

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const char16_t* const kNames55 =
    u"title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,auction_increment,num,"
    u"valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,approve_status,has_"
    u"showcase,"
    u"list_time,description,cateProps,postage_id,has_discount,modified,upload_fail_msg,picture_status,"
    u"auction_point,picture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_"
    u"cid,"
    u"navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,global_stock_"
    u"type,"
    u"sub_stock_type,item_size,item_weight,sell_promise";

const char16_t* const kLabels55 = u"宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,"
                                  u"宝贝数量,有效期,运费承担,平邮,EMS,"
                                  u"快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
                                  u"会员打折,修改时间,上传状态,图片状态,"
                                  u"返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,"
                                  u"销售属性别名,代充类型,数字ID,本地ID,"
                                  u"宝贝分类,用户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,库存类型,"
                                  u"库存计数,物流体积,物流重量,退换货承诺";

const char16_t* const kNames56 =
    u"title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,auction_increment,num,"
    u"valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,has_warranty,approve_status,has_"
    u"showcase,"
    u"list_time,description,cateProps,postage_id,has_discount,modified,upload_fail_msg,picture_status,"
    u"auction_point,picture,video,skuProps,inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_"
    u"cid,"
    u"navigation_type,user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,buyareatype,"
    u"global_stock_type,global_stock_country,sub_stock_type,item_size,item_weight,sell_promise,custom_design_"
    u"flag,"
    u"wireless_desc,barcode,sku_barcode,newprepay,subtitle";

const char16_t* const kLabels56 = u"宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,"
                                  u"宝贝数量,有效期,运费承担,平邮,EMS,"
                                  u"快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
                                  u"会员打折,修改时间,上传状态,图片状态,"
                                  u"返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,"
                                  u"销售属性别名,代充类型,数字ID,本地ID,"
                                  u"宝贝分类,用户名称,宝贝状态,闪电发货,新品,食品专项,尺码库,采购地,库存类型,"
                                  u"国家地区,库存计数,物流体积,物流重量,"
                                  u"退换货承诺,定制工具,无线详情,商品条形码,sku 条形码,7天退货,宝贝卖点";

} // namespace

QString PackageHeader(bool version56)
{
    const int columns = version56 ? 58 : 50;
    return u"version 1.00"_s + QString(columns - 1, u',') + u"\r\n"_s +
           QString::fromUtf16(version56 ? kNames56 : kNames55) + u"\r\n"_s +
           QString::fromUtf16(version56 ? kLabels56 : kLabels55);
}

void ExportCSV5_5(const QString& row, const QString& fileName, QString& errorText, int mode, bool version56)
{
    errorText.clear();
    const QString line = ReplaceText(row, u"{[,]}", u"\t");
    if (mode == 0) {
        const QString header = ReplaceText(PackageHeader(version56), u",", u"\t");
        errorText = WriteUnicodeFile(fileName, header + u"\r\n"_s + line, true);
    } else if (mode == 1) {
        errorText = AppendUnicodeFile(fileName, u"\r\n"_s + line);
    }
}

} // namespace qm
