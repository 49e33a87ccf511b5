<?php
// Brisklane bridge: lets the desktop program read and change a Magento 1 store database that
// cannot be reached from outside. It dumps the tables listed below on request and executes the
// SQL statements the program posts back. Runs on PHP 5.6 to 8.x and needs only mysqli.
//
// Every request must carry hash = md5(login . password) of the two values below; a request
// with any other hash is refused before the database is opened.
//
// The next four lines are rewritten by the program's connection wizard; keep each on one line.
$username = 'brisklane';
$password = 'change-me';
$temporary_dir = "./tmp"; // on some systems if you get output with 0 size, try to use some local temporary folder
$include_db_tables = 'cataloginventory_stock;cataloginventory_stock_item;cataloginventory_stock_status;catalogrule_product;catalogrule_product_price;catalogsearch_fulltext;catalogsearch_result;catalog_category_entity;catalog_category_entity_datetime;catalog_category_entity_decimal;catalog_category_entity_int;catalog_category_entity_text;catalog_category_entity_varchar;catalog_category_product;catalog_category_product_index;catalog_compare_item;catalog_eav_attribute;catalog_product_bundle_option;catalog_product_bundle_option_value;catalog_product_bundle_price_index;catalog_product_bundle_selection;catalog_product_enabled_index;catalog_product_entity;catalog_product_entity_datetime;catalog_product_entity_decimal;catalog_product_entity_gallery;catalog_product_entity_group_price;catalog_product_entity_int;catalog_product_entity_media_gallery;catalog_product_entity_media_gallery_value;catalog_product_entity_text;catalog_product_entity_tier_price;catalog_product_entity_varchar;catalog_product_index_eav;catalog_product_index_price;catalog_product_index_tier_price;catalog_product_index_group_price;catalog_product_link;catalog_product_link_attribute;catalog_product_link_attribute_decimal;catalog_product_link_attribute_int;catalog_product_link_attribute_varchar;catalog_product_link_type;catalog_product_option;catalog_product_option_price;catalog_product_option_title;catalog_product_option_type_price;catalog_product_option_type_title;catalog_product_option_type_value;catalog_product_relation;catalog_product_super_attribute;catalog_product_super_attribute_label;catalog_product_super_attribute_pricing;catalog_product_super_link;catalog_product_website;cms_block;core_config_data;core_store;core_store_group;core_translate;core_url_rewrite;core_website;customer_address_entity;customer_address_entity_datetime;customer_address_entity_decimal;customer_address_entity_int;customer_address_entity_text;customer_address_entity_varchar;customer_eav_attribute;customer_entity;customer_entity_datetime;customer_entity_decimal;customer_entity_int;customer_entity_text;customer_entity_varchar;customer_group;directory_country_region;directory_country_region_name;downloadable_link;downloadable_link_price;downloadable_link_title;downloadable_sample;downloadable_sample_title;eav_attribute;eav_attribute_group;eav_attribute_label;eav_attribute_option;eav_attribute_option_value;eav_attribute_set;eav_entity;eav_entity_attribute;eav_entity_datetime;eav_entity_decimal;eav_entity_int;eav_entity_store;eav_entity_type;newsletter_queue;newsletter_queue_link;newsletter_template;product_alert_price;product_alert_stock;rating;rating_entity;rating_option;rating_option_vote;rating_option_vote_aggregated;rating_store;report_event;report_event_types;report_viewed_product_index;review;review_detail;review_entity;review_entity_summary;review_status;review_store;rating_title;salesrule_customer;sales_flat_creditmemo;sales_flat_creditmemo_comment;sales_flat_creditmemo_grid;sales_flat_creditmemo_item;sales_flat_invoice;sales_flat_invoice_comment;sales_flat_invoice_grid;sales_flat_invoice_item;sales_flat_order;sales_flat_order_address;sales_flat_order_grid;sales_flat_order_item;sales_flat_order_payment;sales_flat_order_status_history;sales_flat_quote;sales_flat_quote_address;sales_flat_quote_address_item;sales_flat_quote_item;sales_flat_quote_item_option;sales_flat_quote_payment;sales_flat_quote_shipping_rate;sales_flat_shipment;sales_flat_shipment_comment;sales_flat_shipment_grid;sales_flat_shipment_item;sales_flat_shipment_track;sales_order_status;sales_order_status_label;sales_order_status_state;sales_order_tax;sales_order_tax_item;tag;tag_properties;tag_relation;tag_summary;tax_class;weee_discount;weee_tax;wishlist;wishlist_item;wishlist_item_option';

// Bytes of one dump fragment; 0 sends the whole dump in the reply of get_sql.
$fragment_size = 1048576;
// Compress dumps with gzip when zlib is there.
$use_gzip = true;
// Where Magento keeps its database access, relative to this file.
$magento_config = 'app/etc/local.xml';

define('BL_BRIDGE_VERSION', '1.2.0');
define('BL_OUTPUT_MARKER', '{2C6ADA679885438688E6C9329B347146}');

@ini_set('display_errors', '0');
@set_time_limit(0);
// a block that began runs to its end even when the client goes away
@ignore_user_abort(true);

function bl_reply_error($text)
{
    header('Content-Type: text/plain; charset=utf-8');
    echo "1\n" . str_replace(array("\r", "\n"), array('', '<br>'), $text);
    exit;
}

function bl_same_text($a, $b)
{
    if (function_exists('hash_equals'))
        return hash_equals($a, $b);
    if (strlen($a) != strlen($b))
        return false;
    $r = 0;
    for ($i = 0; $i < strlen($a); $i++)
        $r |= ord($a[$i]) ^ ord($b[$i]);
    return $r == 0;
}

function bl_param($name)
{
    if (isset($_POST[$name]))
        return (string)$_POST[$name];
    if (isset($_GET[$name]))
        return (string)$_GET[$name];
    return '';
}

function bl_temp_dir()
{
    global $temporary_dir;
    $dir = $temporary_dir;
    if ($dir === '' || $dir === null)
        $dir = './tmp';
    if ($dir[0] != '/')
        $dir = dirname(__FILE__) . '/' . $dir;
    $dir = rtrim($dir, '/');
    if (!is_dir($dir))
        @mkdir($dir, 0777, true);
    if (!is_dir($dir) || !is_writable($dir))
        bl_reply_error('Temporary folder is not writable: ' . $temporary_dir);
    // the folder usually lies below the web root: keep its files from being served
    if (!file_exists($dir . '/.htaccess'))
        @file_put_contents($dir . '/.htaccess', "Order deny,allow\nDeny from all\nRequire all denied\n");
    return $dir;
}

// old dumps and block journals are removed
function bl_clean_temp_dir($dir)
{
    $now = time();
    foreach ((array)glob($dir . '/bl_dump_*') as $f)
        if (is_file($f) && $now - filemtime($f) > 3600)
            @unlink($f);
    foreach ((array)glob($dir . '/bl_block_*') as $f)
        if (is_file($f) && $now - filemtime($f) > 30 * 86400)
            @unlink($f);
}

// the value of one element of Magento's local.xml (plain or in CDATA)
function bl_xml_value($xml, $path)
{
    $pattern = '';
    foreach ($path as $tag)
        $pattern .= '<' . $tag . '>.*?';
    $last = $path[count($path) - 1];
    $pattern = '#' . substr($pattern, 0, -3) . '\s*(?:<!\[CDATA\[(.*?)\]\]>|([^<]*))\s*</' . $last . '>#s';
    if (!preg_match($pattern, $xml, $m))
        return '';
    return isset($m[1]) && $m[1] !== '' ? $m[1] : (isset($m[2]) ? trim($m[2]) : '');
}

function bl_connect()
{
    global $magento_config;
    $file = dirname(__FILE__) . '/' . $magento_config;
    $xml = @file_get_contents($file);
    if ($xml === false)
        bl_reply_error('Cannot read the store configuration ' . $magento_config);
    $xml = preg_replace('#<!--.*?-->#s', '', $xml);
    $host = bl_xml_value($xml, array('default_setup', 'connection', 'host'));
    $user = bl_xml_value($xml, array('default_setup', 'connection', 'username'));
    $pass = bl_xml_value($xml, array('default_setup', 'connection', 'password'));
    $name = bl_xml_value($xml, array('default_setup', 'connection', 'dbname'));
    $port = 3306;
    $socket = null;
    if ($host !== '' && $host[0] == '/') {
        $socket = $host;
        $host = 'localhost';
    } elseif (preg_match('#^(.*):(\d+)$#', $host, $m)) {
        $host = $m[1];
        $port = (int)$m[2];
    } elseif (preg_match('#^(.*):(/.+)$#', $host, $m)) {
        $host = $m[1];
        $socket = $m[2];
    }
    if (function_exists('mysqli_report'))
        mysqli_report(MYSQLI_REPORT_OFF);
    $db = @mysqli_connect($host, $user, $pass, $name, $port, $socket);
    if (!$db)
        bl_reply_error('Cannot connect to the store database: ' . mysqli_connect_error());
    // dumps are written and posted statements arrive in UTF-8, whatever the tables use
    $charset = 'utf8';
    if (!@mysqli_set_charset($db, 'utf8mb4'))
        mysqli_set_charset($db, 'utf8');
    @mysqli_query($db, "SET SESSION sql_mode = ''");
    return array($db, $charset);
}

function bl_quote_name($name)
{
    return '`' . str_replace('`', '``', $name) . '`';
}

// ---- the dump ----------------------------------------------------------------------------------

function bl_dump_writer_open($file, $gzip)
{
    if ($gzip)
        return array('gz', gzopen($file, 'wb1'));
    return array('plain', fopen($file, 'wb'));
}

function bl_dump_write(&$w, $text)
{
    $ok = $w[0] == 'gz' ? gzwrite($w[1], $text) : fwrite($w[1], $text);
    if ($ok === false || ($ok === 0 && $text !== ''))
        bl_reply_error('Cannot write the dump file');
}

function bl_dump_close(&$w)
{
    if ($w[0] == 'gz')
        gzclose($w[1]);
    else
        fclose($w[1]);
}

function bl_dump_tables($db, &$w, $tables)
{
    bl_dump_write($w, "SET FOREIGN_KEY_CHECKS = 0;\nSET UNIQUE_CHECKS = 0;\nSET SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO';\n");
    $existing = array();
    $r = mysqli_query($db, 'SHOW TABLES');
    if (!$r)
        bl_reply_error(mysqli_error($db));
    while ($row = mysqli_fetch_row($r))
        $existing[strtolower($row[0])] = $row[0];
    mysqli_free_result($r);
    $done = array();
    foreach ($tables as $t) {
        $t = trim($t);
        if ($t === '' || !isset($existing[strtolower($t)]) || isset($done[strtolower($t)]))
            continue;
        $done[strtolower($t)] = true;
        $t = $existing[strtolower($t)];
        $q = bl_quote_name($t);
        $r = mysqli_query($db, 'SHOW CREATE TABLE ' . $q);
        if (!$r || !($row = mysqli_fetch_row($r)))
            bl_reply_error('SHOW CREATE TABLE ' . $t . ': ' . mysqli_error($db));
        mysqli_free_result($r);
        bl_dump_write($w, "\nDROP TABLE IF EXISTS " . $q . ";\n" . $row[1] . ";\n");
        $r = mysqli_query($db, 'SELECT * FROM ' . $q, MYSQLI_USE_RESULT);
        if (!$r)
            bl_reply_error('SELECT ' . $t . ': ' . mysqli_error($db));
        $binary = array();
        $numeric = array();
        foreach (mysqli_fetch_fields($r) as $i => $f) {
            $binary[$i] = ($f->flags & 128) && $f->charsetnr == 63
                && !in_array($f->type, array(0, 1, 2, 3, 4, 5, 8, 9, 246, 7, 10, 11, 12, 13, 16));
            $numeric[$i] = in_array($f->type, array(1, 2, 3, 8, 9));
        }
        $head = 'INSERT INTO ' . $q . ' VALUES ';
        $buffer = '';
        while ($row = mysqli_fetch_row($r)) {
            $values = array();
            foreach ($row as $i => $v) {
                if ($v === null)
                    $values[] = 'NULL';
                elseif ($numeric[$i])
                    $values[] = $v;
                elseif ($binary[$i])
                    $values[] = $v === '' ? "''" : '0x' . bin2hex($v);
                else
                    $values[] = "'" . mysqli_real_escape_string($db, $v) . "'";
            }
            $buffer .= ($buffer === '' ? $head : ",\n") . '(' . implode(',', $values) . ')';
            if (strlen($buffer) > 1000000) {
                bl_dump_write($w, $buffer . ";\n");
                $buffer = '';
            }
        }
        if (mysqli_errno($db))
            bl_reply_error('SELECT ' . $t . ': ' . mysqli_error($db));
        mysqli_free_result($r);
        if ($buffer !== '')
            bl_dump_write($w, $buffer . ";\n");
    }
    bl_dump_write($w, "\nSET FOREIGN_KEY_CHECKS = 1;\nSET UNIQUE_CHECKS = 1;\n");
}

function bl_task_get_sql()
{
    global $include_db_tables, $fragment_size, $use_gzip;
    $dm = preg_replace('#[^A-Za-z0-9]#', '', bl_param('dm'));
    if ($dm === '')
        $dm = substr(md5(uniqid('', true)), 0, 16);
    $dir = bl_temp_dir();
    bl_clean_temp_dir($dir);
    list($db, $charset) = bl_connect();
    $gzip = $use_gzip && function_exists('gzopen');
    $name = 'bl_dump_' . $dm . '_' . substr(md5(uniqid(mt_rand(), true)), 0, 16) . ($gzip ? '.sql.gz' : '.sql');
    $file = $dir . '/' . $name;
    $w = bl_dump_writer_open($file, $gzip);
    if (!$w[1])
        bl_reply_error('Cannot create the dump file');
    bl_dump_tables($db, $w, explode(';', $include_db_tables));
    bl_dump_close($w);
    mysqli_close($db);
    clearstatcache();
    $size = filesize($file);
    header('Content-Type: text/plain; charset=utf-8');
    if ($fragment_size <= 0) {
        header('Content-Length: ' . (strlen("0\n" . ($gzip ? '1' : '0') . "\n") + $size));
        echo "0\n" . ($gzip ? '1' : '0') . "\n";
        readfile($file);
        @unlink($file);
        exit;
    }
    $count = max(1, (int)ceil($size / $fragment_size));
    echo "0\n" . ($gzip ? '1' : '0') . '|' . $count . '|' . $size . '|' . $charset . "\n" . $name . "\n";
    exit;
}

function bl_task_get_sql_file()
{
    global $fragment_size;
    $name = basename(bl_param('filename'));
    if (!preg_match('#^bl_dump_[A-Za-z0-9_]+\.sql(\.gz)?$#', $name))
        bl_reply_error('Invalid file name');
    $file = bl_temp_dir() . '/' . $name;
    if (!is_file($file))
        bl_reply_error('File not found');
    $position = (int)bl_param('position');
    $size = filesize($file);
    $step = $fragment_size > 0 ? $fragment_size : $size;
    $offset = $position * $step;
    if ($position < 0 || ($offset >= $size && $size > 0))
        bl_reply_error('Invalid position');
    $length = min($step, $size - $offset);
    $f = fopen($file, 'rb');
    fseek($f, $offset);
    header('Content-Type: application/octet-stream');
    header('Content-Length: ' . $length);
    $left = $length;
    while ($left > 0 && !feof($f)) {
        $chunk = fread($f, min(65536, $left));
        if ($chunk === false || $chunk === '')
            break;
        echo $chunk;
        $left -= strlen($chunk);
    }
    fclose($f);
    exit;
}

// ---- executing posted statements ---------------------------------------------------------------

// Byte lengths and pieces of a string, also where mbstring overloads strlen and substr.
function bl_bytes($s)
{
    if (function_exists('mb_strlen') && ((int)@ini_get('mbstring.func_overload') & 2))
        return mb_strlen($s, '8bit');
    return strlen($s);
}

function bl_piece($s, $from, $length)
{
    if (function_exists('mb_substr') && ((int)@ini_get('mbstring.func_overload') & 2))
        return (string)mb_substr($s, $from, $length, '8bit');
    return (string)substr($s, $from, $length);
}

// The statements of a posted block. A block may open with a marker
// /*BRIDGEBLOCK:<token>:<index>*/: the statements belong to the sequence <token>, the first one
// having the number <index> in it. Statements framed as "/*LEN:<bytes>*/<statement>/*DELIMITER*/"
// are taken by their length, so that no text inside them can split them; a block without
// frames is cut at every "/*DELIMITER*/". Returns false for a damaged block.
function bl_block_statements($sql, &$token, &$first)
{
    $token = null;
    $first = 0;
    $pos = 0;
    if (preg_match('#^\s*/\*BRIDGEBLOCK:([A-Za-z0-9]{16,64})(?::(\d{1,15}))?\*/;?(?:/\*DELIMITER\*/)?#', $sql, $m)) {
        $token = $m[1];
        $first = isset($m[2]) && $m[2] !== '' ? (int)$m[2] : 0;
        $pos = bl_bytes($m[0]);
    }
    $statements = array();
    if (preg_match('#\G\s*/\*LEN:#', $sql, $m, 0, $pos)) {
        $size = bl_bytes($sql);
        while (preg_match('#\G\s*/\*LEN:(\d{1,12})\*/#', $sql, $m, 0, $pos)) {
            $pos += bl_bytes($m[0]);
            $n = (int)$m[1];
            if ($pos + $n + 13 > $size || bl_piece($sql, $pos + $n, 13) !== '/*DELIMITER*/')
                return false;
            $statements[] = bl_piece($sql, $pos, $n);
            $pos += $n + 13;
        }
        return trim(bl_piece($sql, $pos, $size - $pos)) === '' ? $statements : false;
    }
    foreach (explode('/*DELIMITER*/', bl_piece($sql, $pos, bl_bytes($sql) - $pos)) as $s) {
        $s = preg_replace('#;\s*$#', '', trim($s));
        if ($s !== '' && $s !== ';')
            $statements[] = $s;
    }
    return $statements;
}

// Each statement of a sequence that runs is recorded in the token's journal before the next one
// runs; the journal is locked for the whole block. A block sent again (its reply was lost, or the
// program could not record it as done) does not run the statements its journal holds: their
// messages are reported again. A block that would leave a gap in the sequence is refused.
function bl_task_put_sql()
{
    $sql = bl_param('sql');
    if (get_magic_quotes_gpc_safe())
        $sql = stripslashes($sql);
    $dir = bl_temp_dir();
    $statements = bl_block_statements($sql, $token, $first);
    if ($statements === false)
        bl_reply_error('The posted block is damaged; nothing of it was executed');
    $journal = null;
    $journal_done = array();
    if ($token !== null) {
        $journal = fopen($dir . '/bl_block_' . $token . '.log', 'a+b');
        if (!$journal || !flock($journal, LOCK_EX))
            bl_reply_error('Cannot write the block journal');
        rewind($journal);
        $text = stream_get_contents($journal);
        $journal_done = $text === '' || $text === false ? array() : explode("\n", rtrim($text, "\n"));
        if ($first > count($journal_done))
            bl_reply_error('Statement ' . ($first + 1) . ' of the block follows statement ' . count($journal_done)
                . ' that never arrived; nothing of the block was executed');
    }
    list($db, $charset) = bl_connect();
    $messages = array();
    foreach ($statements as $i => $s) {
        $number = $first + $i;
        if ($journal && $number < count($journal_done)) {
            $line = $journal_done[$number];
            if ($line !== '' && $line[0] == 'E')
                $messages[] = substr($line, 2);
            continue;
        }
        $message = '';
        // text that holds nothing but comments is not sent to the server
        $body = trim(preg_replace('#/\*[^!].*?\*/|^\s*(--|\#)[^\n]*$#ms', '', $s));
        if ($body !== '' && $body !== ';') {
            if (!mysqli_query($db, $s)) {
                $message = 'Error ' . mysqli_errno($db) . ' in statement ' . ($number + 1) . ': ' . mysqli_error($db)
                    . ' SQL: ' . substr(preg_replace('#\s+#', ' ', $s), 0, 300);
                $messages[] = $message;
            } else {
                while (mysqli_more_results($db) && mysqli_next_result($db)) {
                }
            }
        }
        if ($journal) {
            fwrite($journal, ($message === '' ? '1' : 'E ' . str_replace(array("\r", "\n"), ' ', $message)) . "\n");
            fflush($journal);
        }
    }
    if ($journal) {
        flock($journal, LOCK_UN);
        fclose($journal);
    }
    mysqli_close($db);
    header('Content-Type: text/plain; charset=utf-8');
    echo "0\n";
    foreach ($messages as $m)
        echo str_replace(array("\r", "\n"), ' ', $m) . "\n";
    exit;
}

function get_magic_quotes_gpc_safe()
{
    return function_exists('get_magic_quotes_gpc') && version_compare(PHP_VERSION, '7.4.0', '<') && @get_magic_quotes_gpc();
}

// ---- self test (opened in a web browser; reads nothing secret) ---------------------------------

function bl_task_self_test()
{
    global $temporary_dir, $magento_config;
    header('Content-Type: text/html; charset=utf-8');
    $dir = $temporary_dir[0] == '/' ? $temporary_dir : dirname(__FILE__) . '/' . $temporary_dir;
    $rows = array(
        array('Bridge version', BL_BRIDGE_VERSION, true),
        array('PHP version', PHP_VERSION, version_compare(PHP_VERSION, '5.6.0', '>=')),
        array('mysqli', function_exists('mysqli_connect') ? 'yes' : 'missing', function_exists('mysqli_connect')),
        array('zlib (gzip)', function_exists('gzopen') ? 'yes' : 'no (dumps are sent uncompressed)', true),
        array('Temporary folder writable', is_dir($dir) && is_writable($dir) ? 'yes' : 'no', is_dir($dir) && is_writable($dir)),
        array('Store configuration readable', is_readable(dirname(__FILE__) . '/' . $magento_config) ? 'yes' : 'no',
              is_readable(dirname(__FILE__) . '/' . $magento_config)),
    );
    echo "<html><body><h3>Bridge self test</h3><table>";
    foreach ($rows as $r)
        echo '<tr><td>' . htmlspecialchars($r[0]) . '</td><td>' . htmlspecialchars($r[1]) . '</td><td>'
            . ($r[2] ? 'OK' : 'FAILED') . '</td></tr>';
    echo "</table></body></html>";
    exit;
}

// ---- dispatch ----------------------------------------------------------------------------------

$task = bl_param('task');
if ($task == 'self_test')
    bl_task_self_test();

if (!bl_same_text(md5($username . $password), strtolower(bl_param('hash'))))
    bl_reply_error('Access denied');

switch ($task) {
    case 'get_version':
        header('Content-Type: text/plain; charset=utf-8');
        echo "0\n" . BL_BRIDGE_VERSION;
        exit;
    case 'get_sql':
        bl_task_get_sql();
        break;
    case 'get_sql_file':
        bl_task_get_sql_file();
        break;
    case 'put_sql':
        bl_task_put_sql();
        break;
    default:
        bl_reply_error('Unknown task');
}
